// The sound server's own names for its sources (PulseAudio, or PipeWire's
// PulseAudio server): what `pactl list short sources` shows, beside the
// description that SDL names the same device by. Asked with a bounded wait,
// so that a server that hangs only makes the list empty.
#pragma once

#include <string>
#include <vector>

namespace host {

struct ServerSource {
  std::string name;         // "alsa_input.pci-0000_00_1f.3.analog-stereo", "tvk.monitor"
  std::string description;  // "Built-in Audio Analog Stereo": SDL's device name
  // The samples the source itself runs at: the server's name for their
  // format ("s16le", "float32le", "s32le"), channels and rate.
  std::string format;
  int channels = 0, rate_hz = 0;
  bool is_default = false;  // the server's default source
};

// Empty without a server (or a build without libpulse), or after wait_ms.
std::vector<ServerSource> sound_server_sources(int wait_ms = 2000);

// The server's default source among sources, or null (none set, or not
// listed).
const ServerSource* default_source(const std::vector<ServerSource>& sources);

// The SDL device name for a capture:NAME: the description of the server's
// source called NAME, or NAME itself when no source is called that.
std::string sdl_device_for(const std::string& name, const std::vector<ServerSource>& sources);

}  // namespace host
