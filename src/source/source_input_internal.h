// Shared by the frame of the field-source block reader and its kind readers.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>

#include "source/field_sources.h"

// Counters of one reading of the block.
struct _SOURCE_BLOCK_STATE {
  int32_t running_index;   // index of the next source created
  int32_t sdefcoil_parts;  // part numbers of each kind run across its sources
  int32_t phicoil_parts;
  int32_t dccurr_parts;
};

// One entry being read.
struct _SOURCE_ENTRY {
  bool json;
  // JSON: the kind's object of the input entry. Cards: the kind's object of
  // the converted block's entry, which the reader fills.
  Json::Value* input;
  // JSON: the kind's object of the echo entry. Cards: a scratch object.
  Json::Value* echo;
  // JSON: the block's array, shown with a missing required key.
  const Json::Value* block;
  std::string keyword;  // cards: the keyword as written
};

// The conductor tables installed at the start of the block.
extern _SOURCE_OPS elmcur_source_ops;
extern _SOURCE_OPS sdefcoil_source_ops;
extern _SOURCE_OPS phi_coil_source_ops;
extern _SOURCE_OPS dccurr_source_ops;
extern _SOURCE_OPS magnet_source_ops;

// Kind readers of the entries that this reader handles itself.
void read_conductor_entry(int32_t kind, _SOURCE_BLOCK_STATE& block, const _SOURCE_ENTRY& entry);
void read_magnet_entry(_SOURCE_BLOCK_STATE& block, const _SOURCE_ENTRY& entry);
void read_sufcur2_entry(_SOURCE_BLOCK_STATE& block, const _SOURCE_ENTRY& entry);
void read_sufcur_entry(_SOURCE_BLOCK_STATE& block, const _SOURCE_ENTRY& entry);
void read_mpotsuf_entry(_SOURCE_BLOCK_STATE& block, const _SOURCE_ENTRY& entry);
void read_scalar_entry(int32_t kind, _SOURCE_BLOCK_STATE& block, const _SOURCE_ENTRY& entry);
// The scalar-potential kinds once their analysis is known to be selected
// (source/scalar_source_input.cpp).
void read_scalar_source(int32_t kind, _SOURCE_BLOCK_STATE& block, const _SOURCE_ENTRY& entry);
void read_wgmode_entry(_SOURCE_BLOCK_STATE& block, const _SOURCE_ENTRY& entry);
void read_circuit_entry(const _SOURCE_ENTRY& entry);
void read_network_entry(const _SOURCE_ENTRY& entry);

// The refusal of an entry by the analysis kind, in both forms: JSON ends
// the job with json_fatal_error(message, shown); cards write message to
// "check" without a line end and end the job with card_error.
[[noreturn]] void refuse_source_entry(const _SOURCE_ENTRY& entry, const std::string& message,
                                      const Json::Value& shown);
