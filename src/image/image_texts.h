#pragma once

// Every text the image loaders show, kept in one place. "%d" stands for a line number.

namespace dorvel::image_texts {

inline constexpr char kHexChecksumError[] = "The checksum in hex file is error!! Line number(%d)";
inline constexpr char kHexAfterEndFlag[] = "Error : There is information after the end flag";
// Records the reader refuses instead of writing past the image or its line buffer.
inline constexpr char kHexAddressOutOfRange[] =
    "The address in hex file is out of range!! Line number(%d)";
inline constexpr char kHexLineTooLong[] = "The line in hex file is too long!! Line number(%d)";
inline constexpr char kHexReadError[] = "The hex file could not be read!! Line number(%d)";
// A file cut short (a copy still in progress) must not program the part that arrived: its verify
// would pass, since it compares with what was loaded.
inline constexpr char kHexRecordCutShort[] =
    "The record in hex file is shorter than its byte count!! Line number(%d): the file looks "
    "incomplete.";
inline constexpr char kHexFileTooLarge[] =
    "The hex file is larger than 64 MiB: it is not a firmware file for this program.";
inline constexpr char kHexNoEndRecord[] =
    "The hex file has no end-of-file record: it looks incomplete (cut short, or still being "
    "copied).";

inline constexpr char kKr8TooShort[] =
    "The KR8 file is too short: it holds no program image after its 256-byte header.";

// File dialogs, in the form UserPrompts::OpenFile takes.
inline constexpr char kOpenDialogTitle[] = "Open";
inline constexpr char kHexBinFilter[] = "*.hex,*.bin (*.hex *.bin)";
inline constexpr char kKr8Filter[] = "KR8 Files (*.KR8);;All Files (*.*)";

// Texts shown in the package's boxes when its resource is missing or empty.
inline constexpr char kDefaultPassword[] = "47018253";
inline constexpr char kDefaultVid[] = "2E7B";
inline constexpr char kDefaultPid[] = "9423";

}  // namespace dorvel::image_texts
