/*
 * Turns the exit status of a run that could not start its card into one line saying what is wrong
 * and what to change. program_failure_line reads the folder's CONFIG.TVK record, cause_of compares
 * it and the status with the options to settle on a single Cause, and desktop_line or page_line
 * words that Cause for its reader. The diagnosis is made once, so both wordings agree on it. The
 * functions keep no state; the record is read anew on each call, so the line describes the file as
 * it is then, not as the run found it.
 */
#include "session/program_failure.h"

#include <cstdio>

#include "session/program_folder.h"
#include "session/report.h"
#include "soundcard/card_limits.h"
#include "soundcard/dsp.h"
#include "startup/startup.h"

namespace host {

namespace {

// Upper-case hex with no 0x prefix, as the messages show ports: 0x220 gives "220". Sixteen
// characters are ample for the eight digits of a 32-bit value and the terminator.
std::string hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", value);
  return text;
}

// The form --card and card= are quoted in, so the reader can copy it back: the port is hex, the
// IRQ and DMA channel are decimal. Port 0x220, IRQ 10, DMA 1 gives "220,10,1".
std::string card_value(unsigned port, unsigned irq, unsigned dma) {
  return hex(port) + "," + std::to_string(irq) + "," + std::to_string(dma);
}

}  // namespace

// The statuses cause_of can explain. The two config ones name their cause by themselves;
// exit_card_or_memory needs the record and the options to be told apart.
bool program_failure(int status) {
  return status == exit_card_or_memory || status == exit_config_missing ||
         status == exit_config_corrupted;
}

namespace {

// What went wrong, told apart once for both readers.
enum class Cause {
  config_missing,
  config_damaged,
  config_port_unusable,    // CONFIG.TVK names a port where the program looks for no card
  emulated_port_unusable,  // so does --card, and CONFIG.TVK names another
  card_elsewhere,          // CONFIG.TVK names another port than the emulated card's
  reset_answer,            // --dsp-ready told the card to answer late or never
  memory_short,            // --memory too small for the capture buffer
  card_silent,             // none of these: the card did not answer
};

// The first test that holds wins, so the order matters: a wrong port is named before the reset
// answer or the memory size is considered. The three causes about ports are returned only when
// record is set, and the wording functions dereference it there without a check; a new cause that
// uses the record must keep to that.
Cause cause_of(int status, const std::optional<ConfigRecord>& record, const Options& options) {
  if (status == exit_config_missing) return Cause::config_missing;
  if (status == exit_config_corrupted) return Cause::config_damaged;
  if (record && !card_base_port_valid(record->sb_base_port)) return Cause::config_port_unusable;
  // The record's port is known to be usable from here on, so a mismatch leaves the emulated card's
  // port to judge. With the record at 220 and the card at 240, both usable, the cause is
  // card_elsewhere.
  if (record && record->sb_base_port != options.card.base_port)
    return card_base_port_valid(options.card.base_port) ? Cause::card_elsewhere
                                                        : Cause::emulated_port_unusable;
  // A count equal to dsp_ready_tries still passes; a negative one or one above it is blamed.
  if (options.card.dsp_ready_reads < 0 || options.card.dsp_ready_reads > dsp_ready_tries)
    return Cause::reset_answer;
  if (options.memory_kb < 640) return Cause::memory_short;
  // Also the answer when no record could be read and neither the reset answer nor the memory size
  // explains the failure.
  return Cause::card_silent;
}

// The program looks for a card only at the ports such cards are set to.
constexpr const char* usable_ports = "such cards are set to 210..280 hex in steps of 10";

std::string desktop_line(Cause cause, const std::filesystem::path& folder,
                         const std::optional<ConfigRecord>& record, const Options& options) {
  // The error_code overload does not throw: if the absolute path cannot be formed, the folder is
  // shown as it was given.
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
  if (ec) absolute = folder;
  std::string shown = absolute.lexically_normal().string();
  // Normalising "/home/x/." leaves "/home/x/", so the last slash is dropped; the size test keeps
  // the root folder "/" from becoming empty.
  if (shown.size() > 1 && shown.back() == '/') shown.pop_back();
  const std::string where = shell_word(shown);
  const std::string setup = "tvk-setup --dir " + where;
  const std::string card = card_value(options.card.base_port, unsigned(options.card.irq),
                                      unsigned(options.card.dma_channel));
  // Starts with a blank because it is appended to a port: " --port 220" becomes " --port 220 --irq
  // 5 --dma 1".
  const std::string irq_dma = " --irq " + std::to_string(options.card.irq) + " --dma " +
                              std::to_string(options.card.dma_channel);
  // There is no default label, so a compiler that checks switches over enums can point out a Cause
  // added without a line here. card_silent breaks out to the last return.
  switch (cause) {
    case Cause::config_missing:
      // A link that leads out of the folder arrives with the same status as a missing file, so it
      // is looked for first; an empty path means there is none and the general line below applies.
      if (const fs::path target = link_out_of_folder(folder, config_tvk); !target.empty()) {
        return tarvek_line(
            "the CONFIG.TVK in " + where + " is a link that leads out of the folder (to " +
            shell_word(target.string()) + "), and such a link is not followed: run " + setup +
            " to put a file in its place, or pass --dir with the folder that holds "
            "yours");
      }
      return tarvek_line("no readable CONFIG.TVK in " + where + ": run tvk-setup in that folder (" +
                         setup + "), or pass --dir with the folder that holds yours");
    case Cause::config_damaged:
      return tarvek_line(
          "the CONFIG.TVK in " + where +
          " is damaged (its check word does not match): run tvk-setup in that folder (" + setup +
          "), or pass --dir with another folder");
    // If the emulated card's port is usable, moving CONFIG.TVK to it is enough. If it is not, both
    // sides have to move, and 220 is offered for both with the card's own IRQ and DMA: for IRQ 5
    // and DMA 1, "--port 220 --irq 5 --dma 1 and pass --card 220,5,1".
    case Cause::config_port_unusable: {
      const std::string remedy = card_base_port_valid(options.card.base_port)
                                     ? setup + " --port " + hex(options.card.base_port) + irq_dma
                                     : setup + " --port 220" + irq_dma + " and pass --card " +
                                           card_value(0x220, unsigned(options.card.irq),
                                                      unsigned(options.card.dma_channel));
      return tarvek_line("the CONFIG.TVK in " + where + " puts the card at port " +
                         hex(record->sb_base_port) + ", where the program looks for none (" +
                         usable_ports + "): run " + remedy);
    }
    // The record's port has passed the check in cause_of, so its three values can be offered for
    // --card as they stand.
    case Cause::emulated_port_unusable:
      return tarvek_line("the emulated card is at " + card +
                         " (--card), a port where the program looks for none (" + usable_ports +
                         "): pass --card " +
                         card_value(record->sb_base_port, record->irq_number, record->dma_channel));
    // Both ports are usable here and merely differ, so either side may give way: the file takes
    // the card's values, or the card takes the file's.
    case Cause::card_elsewhere: {
      const std::string theirs =
          card_value(record->sb_base_port, record->irq_number, record->dma_channel);
      return tarvek_line("the CONFIG.TVK in " + where + " puts the card at " + theirs +
                         " but the emulated card is at " + card + " (--card): run " + setup +
                         " --port " + hex(options.card.base_port) + irq_dma + ", or pass --card " +
                         theirs);
    }
    // No setup command is offered: a record that was read already has the card's port by this
    // point, so rewriting it would not cure the reset.
    case Cause::reset_answer:
      return tarvek_line(
          "the emulated card at " + card +
          " was told to answer its reset late or never (--dsp-ready); CONFIG.TVK in " + where +
          " matches it");
    case Cause::memory_short:
      return tarvek_line("the program's capture buffer did not fit in --memory " +
                         std::to_string(options.memory_kb) + " KiB; CONFIG.TVK in " + where +
                         " is not at fault");
    case Cause::card_silent:
      break;
  }
  return tarvek_line("the program could not start the card that CONFIG.TVK in " + where +
                     " names (the emulated card is at " + card +
                     "): run tvk-setup in that folder (" + setup + "), or pass --dir");
}

// The page has one CONFIG.TVK, written by its Settings form, and takes the
// command line's options in its address.
std::string page_line(Cause cause, const std::optional<ConfigRecord>& record,
                      const Options& options) {
  const std::string card = card_value(options.card.base_port, unsigned(options.card.irq),
                                      unsigned(options.card.dma_channel));
  const std::string save = "Save and start again";
  // Only the port varies between callers; the IRQ and DMA are the emulated card's, so following
  // the advice brings the Settings into line with it. Port 0x240 with IRQ 5 and DMA 1 gives "set
  // Port 240, IRQ 5, DMA 1 in Settings (Save and start again)".
  const auto settings = [&](unsigned port) {
    return "set Port " + hex(port) + ", IRQ " + std::to_string(options.card.irq) + ", DMA " +
           std::to_string(options.card.dma_channel) + " in Settings (" + save + ")";
  };
  switch (cause) {
    case Cause::config_missing:
      return tarvek_line("the page has no readable CONFIG.TVK: write one with its Settings (" +
                         save + ")");
    case Cause::config_damaged:
      return tarvek_line(
          "the page's CONFIG.TVK is damaged (its check word does not match): write a new one "
          "with its Settings (" +
          save + ")");
    case Cause::config_port_unusable:
      // The same choice as on the desktop: the card's port if it is usable, otherwise 220 in the
      // Settings and in the address together, since changing one alone would leave the other
      // unusable or the two apart.
      return tarvek_line("the page's Settings put the card at port " + hex(record->sb_base_port) +
                         ", where the program looks for none (" + usable_ports + "): " +
                         (card_base_port_valid(options.card.base_port)
                              ? settings(options.card.base_port)
                              : settings(0x220) + " and put card=" +
                                    card_value(0x220, unsigned(options.card.irq),
                                               unsigned(options.card.dma_channel)) +
                                    " in the address"));
    case Cause::emulated_port_unusable:
      return tarvek_line("the emulated card is at " + card +
                         " (card= in the address), a port where the program looks for none (" +
                         usable_ports + "): put card=" +
                         card_value(record->sb_base_port, record->irq_number, record->dma_channel) +
                         " in the address");
    case Cause::card_elsewhere: {
      const std::string theirs =
          card_value(record->sb_base_port, record->irq_number, record->dma_channel);
      return tarvek_line("the page's Settings put the card at " + theirs +
                         " but the emulated card is at " + card +
                         " (card= in the address): " + settings(options.card.base_port) +
                         ", or put card=" + theirs + " in the address");
    }
    case Cause::reset_answer:
      return tarvek_line("the emulated card at " + card +
                         " was told to answer its reset late or never (dsp-ready= in the "
                         "address); the page's Settings match it");
    case Cause::memory_short:
      return tarvek_line("the program's capture buffer did not fit in memory=" +
                         std::to_string(options.memory_kb) +
                         " KiB (the address); the page's Settings are not at fault");
    case Cause::card_silent:
      break;
  }
  // Reached for card_silent alone; every other cause has returned above.
  return tarvek_line(
      "the program could not start the card that the page's Settings name (the "
      "emulated card is at " +
      card + "): check them (" + save + "), or card= in the address");
}

}  // namespace

// A status that program_failure refuses is not rejected here: it goes through the same tests as
// exit_card_or_memory and may end as card_silent, so callers should ask program_failure first.
std::string program_failure_line(int status, const std::filesystem::path& folder,
                                 const Options& options, FailureReader reader) {
  const auto record = read_config(folder);
  const Cause cause = cause_of(status, record, options);
  return reader == FailureReader::page ? page_line(cause, record, options)
                                       : desktop_line(cause, folder, record, options);
}

}  // namespace host
