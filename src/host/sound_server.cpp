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
  bool done = false;
};

void on_source(pa_context*, const pa_source_info* info, int eol, void* userdata) {
  auto* query = static_cast<Query*>(userdata);
  if (eol != 0 || !info) {
    query->done = true;
    return;
  }
  query->sources.push_back(
      {info->name ? info->name : "", info->description ? info->description : ""});
}

}  // namespace

std::vector<ServerSource> sound_server_sources(int wait_ms) {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::milliseconds(wait_ms);
  Query query;
  pa_mainloop* loop = pa_mainloop_new();
  if (!loop) return {};
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "tarvek");
  bool asked = false;
  if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    while (!query.done && clock::now() < deadline) {
      const pa_context_state_t state = pa_context_get_state(context);
      if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) break;
      if (state == PA_CONTEXT_READY && !asked) {
        pa_operation* op = pa_context_get_source_info_list(context, &on_source, &query);
        if (!op) break;
        pa_operation_unref(op);
        asked = true;
      }
      // Each round waits at most until the deadline, never longer.
      const auto left =
          std::chrono::duration_cast<std::chrono::microseconds>(deadline - clock::now());
      if (pa_mainloop_prepare(loop, int(left.count() > 0 ? left.count() : 0)) < 0 ||
          pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0)
        break;
    }
    pa_context_disconnect(context);
  }
  if (context) pa_context_unref(context);
  pa_mainloop_free(loop);
  if (!query.done) return {};
  return query.sources;
}
#else
std::vector<ServerSource> sound_server_sources(int) { return {}; }
#endif

std::string sdl_device_for(const std::string& name, const std::vector<ServerSource>& sources) {
  for (const ServerSource& source : sources) {
    if (source.name == name && !source.description.empty()) return source.description;
  }
  return name;
}

}  // namespace host
