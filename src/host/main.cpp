// tarvek: the analyser on its emulated PC, in a window or headless.
#include <cstdio>
#include <exception>
#include <new>

#include "host/exit_status.h"
#include "host/options.h"
#include "host/runner.h"
#include "host/sources.h"
#include "startup/startup.h"

namespace {

int tarvek(int argc, char** argv) {
  host::ParsedOptions parsed = host::parse_options(argc, argv);
  if (!parsed.ok()) {
    std::fprintf(stderr, "tarvek: %s\n", parsed.error.c_str());
    std::fputs(host::usage_text().c_str(), stderr);
    return host::exit_usage;
  }
  const host::Options& options = parsed.options;
  if (options.help) {
    std::fputs(host::usage_text().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::puts(host::version_text);
    return 0;
  }
  if (options.list_devices) {
    for (const std::string& name : host::list_capture_devices()) std::puts(name.c_str());
    return 0;
  }
  return host::run(options, [] { tarvek_main(); });
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return tarvek(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("tarvek: out of memory\n", stderr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tarvek: %s\n", e.what());
  } catch (...) {
    std::fputs("tarvek: internal error\n", stderr);
  }
  return host::exit_internal;
}
