// How basic_console takes a program over the console: the command `d`, then
// the text, ended by '@' (which the text therefore cannot hold). The buffer
// keeps at most kProgramSize - 1 characters and its NUL. The host build's
// traits (cmake/firmware.cmake) and the image's record (BOARD_DOWNLOAD_RECORD
// in basic2.cpp), which the image runner and the web page read, take these
// facts from here.
#pragma once

namespace console_download {

constexpr int kProgramSize = 1000;
constexpr char kCommand[] = "d\r";
constexpr char kEnd = '@';
constexpr int kCapacity = kProgramSize - 1;

}  // namespace console_download
