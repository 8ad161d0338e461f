#include "session/program_failure.h"

#include <cstdio>

#include "session/program_folder.h"
#include "session/report.h"
#include "soundcard/card_limits.h"
#include "startup/startup.h"

namespace host {

namespace {

// The program asks the DSP for its answer this many times.
constexpr int dsp_reset_tries = 100;

std::string hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", value);
  return text;
}

std::string card_value(unsigned port, unsigned irq, unsigned dma) {
  return hex(port) + "," + std::to_string(irq) + "," + std::to_string(dma);
}

}  // namespace

bool program_failure(int status) {
  return status == exit_card_or_memory || status == exit_config_missing ||
         status == exit_config_corrupted;
}

std::string program_failure_line(int status, const std::filesystem::path& folder,
                                 const Options& options) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
  if (ec) absolute = folder;
  std::string shown = absolute.lexically_normal().string();
  if (shown.size() > 1 && shown.back() == '/') shown.pop_back();
  const std::string where = shell_word(shown);
  const std::string setup = "tvk-setup --dir " + where;
  const std::string card = card_value(options.card.base_port, unsigned(options.card.irq),
                                      unsigned(options.card.dma_channel));
  if (status == exit_config_missing) {
    return tarvek_line("no readable CONFIG.TVK in " + where + ": run tvk-setup in that folder (" +
                       setup + "), or pass --dir with the folder that holds yours");
  }
  if (status == exit_config_corrupted) {
    return tarvek_line(
        "the CONFIG.TVK in " + where +
        " is damaged (its check word does not match): run tvk-setup in that folder (" + setup +
        "), or pass --dir with another folder");
  }
  const auto record = read_config(folder);
  // The program looks for a card only at the ports such cards are set to.
  const std::string usable_ports = "such cards are set to 210..280 hex in steps of 10";
  const bool emulated_port_usable = card_base_port_valid(options.card.base_port);
  const std::string irq_dma = " --irq " + std::to_string(options.card.irq) + " --dma " +
                              std::to_string(options.card.dma_channel);
  if (record && !card_base_port_valid(record->sb_base_port)) {
    const std::string remedy =
        emulated_port_usable
            ? setup + " --port " + hex(options.card.base_port) + irq_dma
            : setup + " --port 220" + irq_dma + " and pass --card " +
                  card_value(0x220, unsigned(options.card.irq), unsigned(options.card.dma_channel));
    return tarvek_line("the CONFIG.TVK in " + where + " puts the card at port " +
                       hex(record->sb_base_port) + ", where the program looks for none (" +
                       usable_ports + "): run " + remedy);
  }
  if (record && record->sb_base_port != options.card.base_port) {
    const std::string theirs =
        card_value(record->sb_base_port, record->irq_number, record->dma_channel);
    if (!emulated_port_usable) {
      return tarvek_line("the emulated card is at " + card +
                         " (--card), a port where the program looks for none (" + usable_ports +
                         "): pass --card " + theirs);
    }
    return tarvek_line("the CONFIG.TVK in " + where + " puts the card at " + theirs +
                       " but the emulated card is at " + card + " (--card): run " + setup +
                       " --port " + hex(options.card.base_port) + " --irq " +
                       std::to_string(options.card.irq) + " --dma " +
                       std::to_string(options.card.dma_channel) + ", or pass --card " + theirs);
  }
  if (options.card.dsp_ready_reads < 0 || options.card.dsp_ready_reads > dsp_reset_tries) {
    return tarvek_line("the emulated card at " + card +
                       " was told to answer its reset late or never (--dsp-ready); CONFIG.TVK in " +
                       where + " matches it");
  }
  if (options.memory_kb < 640) {
    return tarvek_line("the program's capture buffer did not fit in --memory " +
                       std::to_string(options.memory_kb) + " KiB; CONFIG.TVK in " + where +
                       " is not at fault");
  }
  return tarvek_line("the program could not start the card that CONFIG.TVK in " + where +
                     " names (the emulated card is at " + card +
                     "): run tvk-setup in that folder (" + setup + "), or pass --dir");
}

}  // namespace host
