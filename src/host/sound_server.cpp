/*
 * Asks a PulseAudio server for its sources with a private main loop that runs only inside the
 * call. The callbacks fill one Query on the caller's stack while the loop dispatches, so no other
 * thread or lock is involved. The loop ends when the list is complete, the connection fails or the
 * deadline passes; an incomplete answer is dropped whole. The lookups below work on the returned
 * list without the server.
 */
#include "host/sound_server.h"

#include <chrono>

#ifdef TARVEK_HAVE_PULSE
#include <pulse/pulseaudio.h>
#endif

namespace host {

#ifdef TARVEK_HAVE_PULSE
namespace {

struct Query {
  std::vector<ServerSource> sources;
  std::string default_source;
  bool server_known = false, done = false;
};

void on_server(pa_context*, const pa_server_info* info, void* userdata) {
  auto* query = static_cast<Query*>(userdata);
  if (info && info->default_source_name) query->default_source = info->default_source_name;
  query->server_known = true;
}

void on_source(pa_context*, const pa_source_info* info, int eol, void* userdata) {
  auto* query = static_cast<Query*>(userdata);
  // The list arrives as one call for each source and a last one with eol nonzero and no record; a
  // negative eol reports an error and ends the wait too.
  if (eol != 0 || !info) {
    query->done = true;
    return;
  }
  ServerSource source;
  source.name = info->name ? info->name : "";
  source.description = info->description ? info->description : "";
  if (pa_sample_spec_valid(&info->sample_spec)) {
    const char* format = pa_sample_format_to_string(info->sample_spec.format);
    source.format = format ? format : "";
    source.channels = info->sample_spec.channels;
    source.rate_hz = static_cast<int>(info->sample_spec.rate);
  }
  query->sources.push_back(std::move(source));
}

}  // namespace

std::vector<ServerSource> sound_server_sources(int wait_ms) {
  using clock = std::chrono::steady_clock;
  // One deadline covers connecting and both questions, not each step anew.
  const auto deadline = clock::now() + std::chrono::milliseconds(wait_ms);
  Query query;
  pa_mainloop* loop = pa_mainloop_new();
  if (!loop) return {};
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "tarvek");
  bool asked_server = false, asked = false;
  if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    while (!query.done && clock::now() < deadline) {
      const pa_context_state_t state = pa_context_get_state(context);
      if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) break;
      // The server's answers come in the order asked: its default source's
      // name is known before the first source arrives.
      if (state == PA_CONTEXT_READY && !asked_server) {
        pa_operation* op = pa_context_get_server_info(context, &on_server, &query);
        if (!op) break;
        // This gives up only our reference; the request stays under way and its callback still
        // comes.
        pa_operation_unref(op);
        asked_server = true;
      }
      if (state == PA_CONTEXT_READY && !asked) {
        pa_operation* op = pa_context_get_source_info_list(context, &on_source, &query);
        if (!op) break;
        pa_operation_unref(op);
        asked = true;
      }
      // Each round waits at most until the deadline, never longer.
      const auto left =
          std::chrono::duration_cast<std::chrono::microseconds>(deadline - clock::now());
      // The timeout is in microseconds, and a negative one would wait without end, so time already
      // past becomes 0.
      if (pa_mainloop_prepare(loop, int(left.count() > 0 ? left.count() : 0)) < 0 ||
          pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0)
        break;
    }
    pa_context_disconnect(context);
  }
  // The context uses the loop's API, so it is released before the loop; both are gone before the
  // Query their callbacks point to.
  if (context) pa_context_unref(context);
  pa_mainloop_free(loop);
  if (!query.done || !query.server_known) return {};
  for (ServerSource& source : query.sources)
    source.is_default = !query.default_source.empty() && source.name == query.default_source;
  return query.sources;
}
#else
std::vector<ServerSource> sound_server_sources(int) { return {}; }
#endif

// The pointer returned points into sources and holds only as long as that vector lives unchanged.
const ServerSource* default_source(const std::vector<ServerSource>& sources) {
  for (const ServerSource& source : sources)
    if (source.is_default) return &source;
  return nullptr;
}

std::string sdl_device_for(const std::string& name, const std::vector<ServerSource>& sources) {
  for (const ServerSource& source : sources) {
    // A match without a description is passed over, so the name itself is returned unless another
    // entry of that name has one.
    if (source.name == name && !source.description.empty()) return source.description;
  }
  return name;
}

}  // namespace host
