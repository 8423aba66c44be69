// How basic_console takes a program over the console: the command `d`, then
// the text, ended by '@' (which the text therefore cannot hold). The buffer
// keeps at most kProgramSize - 1 characters and its NUL. The host runner's
// upload reads these facts from here.
#pragma once

namespace console_download {

constexpr int kProgramSize = 1000;
constexpr char kCommand[] = "d\r";
constexpr char kEnd = '@';
constexpr int kCapacity = kProgramSize - 1;

}  // namespace console_download
