#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "protocol/reader_config.h"
#include "text/text_codec.h"

namespace tarvik::cli {

// Version 2 carries texts in a stated encoding with exact escapes and, where a text
// cannot say it, the field's own bytes. Version 1 files are still read.
constexpr int kConfigFileVersion = 2;
constexpr char kConfigFileFormat[] = "tarvik-config";

// The exported form. `codec` turns the reader's texts into UTF-8.
nlohmann::json ToJson(const ReaderConfig& config, const TextCodec& codec);
// Parses and checks an exported file. Texts of a file that names no encoding are in
// `encoding` (empty: the locale's). On failure returns false and a message naming the
// offending field.
bool FromJson(const std::string& fileText, const std::string& encoding, ReaderConfig& out,
              std::string& error);

}  // namespace tarvik::cli
