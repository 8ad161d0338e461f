// The settings a card of this kind can be given and the analyser can use:
// base ports, interrupt lines and DMA channels. Plain constants and tests,
// for the program and for whatever writes its configuration.
#pragma once

#include <cstdint>

// ---- Base port -----------------------------------------------------------------
// Such cards are jumpered to 0x210..0x280 in steps of 0x10.
constexpr uint16_t card_base_port_lowest = 0x210;
constexpr uint16_t card_base_port_highest = 0x280;
constexpr uint16_t card_base_port_step = 0x10;
// The ports the analyser reaches, as offsets from the base: the mixer's
// index at the lowest, the 16-bit acknowledge at the highest.
constexpr uint16_t card_port_offset_lowest = 0x04;
constexpr uint16_t card_port_offset_highest = 0x0F;
// Ports below 0x100 belong to the system board: DMA controllers, interrupt
// controllers, timer, keyboard controller, DMA page registers.
constexpr uint32_t system_ports_end = 0x100;
constexpr uint32_t io_ports_end = 0x10000;

// A base port the card can be set to, with none of its ports on the system
// board's.
constexpr bool card_base_port_valid(uint16_t port) {
  return port >= card_base_port_lowest && port <= card_base_port_highest &&
         (port - card_base_port_lowest) % card_base_port_step == 0 &&
         uint32_t(port) + card_port_offset_lowest >= system_ports_end &&
         uint32_t(port) + card_port_offset_highest < io_ports_end;
}

// ---- Interrupt line ------------------------------------------------------------
// The analyser hooks lines of the master controller only, and never 0 (the
// timer) or 1 (the keyboard), whose handlers the PC cannot do without.
constexpr uint16_t card_irq_lowest_hooked = 2;
constexpr uint16_t card_irq_highest_hooked = 7;
// Line 2 is the cascade from the second controller: an AT delivers a card's
// line 2 as line 9, which the analyser does not hook, so a configuration
// offers 3..7.
constexpr uint16_t card_irq_lowest_offered = 3;
constexpr uint16_t card_irq_highest_offered = card_irq_highest_hooked;

constexpr bool card_irq_hooked(uint16_t line) {
  return line >= card_irq_lowest_hooked && line <= card_irq_highest_hooked;
}
constexpr bool card_irq_offered(uint16_t line) {
  return line >= card_irq_lowest_offered && line <= card_irq_highest_offered;
}

// ---- DMA channel ---------------------------------------------------------------
// The 8-bit channels of the first DMA controller.
constexpr uint16_t card_dma_highest = 3;

constexpr bool card_dma_channel_valid(uint16_t channel) { return channel <= card_dma_highest; }

// ---- A new configuration -------------------------------------------------------
// Where such cards leave the factory, and the rate a set-up offers first.
constexpr uint16_t card_default_port = 0x220;
constexpr uint16_t card_default_irq = 5;
constexpr uint16_t card_default_dma = 1;
constexpr uint8_t card_default_time_constant = 211;  // 22,222 Hz
