// The VGA's sequencer and graphics controller: index and data ports, the
// registers the program writes and the plane masks it uses.
#pragma once

#include <cstdint>

constexpr uint16_t sequencer_index_port = 0x3C4;
constexpr uint16_t sequencer_data_port = 0x3C5;
constexpr uint16_t graphics_index_port = 0x3CE;
constexpr uint16_t graphics_data_port = 0x3CF;

constexpr uint8_t sequencer_map_mask = 0x02;
constexpr uint8_t graphics_set_reset = 0x00;
constexpr uint8_t graphics_read_map_select = 0x04;

constexpr uint8_t plane_0 = 0x01;
constexpr uint8_t plane_2 = 0x04;
constexpr uint8_t planes_0_and_2 = plane_0 | plane_2;
