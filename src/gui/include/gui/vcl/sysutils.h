// Small text helpers of the window's framework layer.
#pragma once

#include <string>

namespace vcl {

// Replaces the extension of FileName with Extension (given with its dot).
// The extension is what follows the last "." of the name's last component:
// the last "." or "/" is found, and a "." cuts the name there; otherwise
// (no dot, or a dot only in a folder name) Extension is simply appended.
//
// "/" is the only folder separator: "\" and ":" are ordinary characters in
// a Linux file name, so "/data/a:b.bin" becomes "/data/a:b.xlsx" and the
// dot of "/data/v1.2\\shop" still counts.
std::string ChangeFileExt(const std::string& FileName,
                          const std::string& Extension);

// The text the error display shows for an error: Message with a full stop
// appended unless it already ends in one (an empty text becomes ".").
std::string ErrorDisplayText(const std::string& Message);

}  // namespace vcl
