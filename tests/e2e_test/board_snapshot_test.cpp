// Snapshots of the image's board: a run started from one gives the rest of
// the run it was taken of, byte for byte (transcript, WAV, VCD, PNG), and a
// file that is no snapshot of this image from this build is refused with one
// line and exit status 2, before anything runs.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e_console_support.h"
#include "tests/e2e_terminal_support.h"

// Named: the e2e tests compile as one unit.
namespace snapshot_test {

e2e::Run board(const std::vector<std::string>& args) { return e2e::run_command({BOARD_RUNNER_PATH}, args); }
std::string image(const char* name) { return std::string(CHIP_IMAGE_DIR) + "/" + name + ".elf"; }

// A session with a download, runs of it, a tone and keys, to 4 s.
const std::vector<std::string> kSession = {
    "--run-for=4",
    e2e::send_at(0.5, "d\r"),
    e2e::send_at(0.6, "for i = 1 to a {\r  print i * i ;\r} ;\r@"),
    e2e::send_at(1.8, "b 3\r"),
    e2e::send_at(1.9, "f 440\r"),
    e2e::send_at(3.0, "t\r"),
    e2e::send_at(3.2, "b 2\r"),
    "--keys=1.95:7,2.5:5,3.5:shift+5",
};

// The samples of a WAV file (what follows its data chunk's header).
std::string wav_samples(const std::string& file) {
  std::size_t data = file.find("data");
  return data == std::string::npos ? std::string() : file.substr(data + 8);
}

// The VCD's lines of value changes after time stamp `after` (ns).
std::string vcd_changes_after(const std::string& vcd, long long after) {
  std::string out;
  long long at = -1;
  for (std::size_t pos = vcd.find("$enddefinitions"), next; pos < vcd.size(); pos = next + 1) {
    next = vcd.find('\n', pos);
    if (next == std::string::npos) next = vcd.size();
    std::string line = vcd.substr(pos, next - pos);
    if (!line.empty() && line[0] == '#') at = std::stoll(line.substr(1));
    else if (at > after && !line.empty() && (line[0] == '0' || line[0] == '1')) out += std::to_string(at) + line + "\n";
  }
  return out;
}

struct Outputs {
  e2e::Run run;
  std::string wav, vcd, png;
};

Outputs run_session(const std::string& tag, std::vector<std::string> extra) {
  Outputs o;
  std::string wav = e2e::temp_path(tag + ".wav"), vcd = e2e::temp_path(tag + ".vcd"), png = e2e::temp_path(tag + ".png");
  std::vector<std::string> args = {image("basic_console")};
  args.insert(args.end(), kSession.begin(), kSession.end());
  args.insert(args.end(), {"--wav=" + wav, "--trace=" + vcd, "--screenshot=" + png});
  args.insert(args.end(), extra.begin(), extra.end());
  o.run = board(args);
  o.wav = e2e::read_file(wav), o.vcd = e2e::read_file(vcd), o.png = e2e::read_file(png);
  return o;
}

// At 2 s the tone plays, key 7 is held and a program has run; at 0.65 s the
// download is still being typed. From either, the resumed run is the rest of
// the whole one.
TEST(BoardSnapshot, ARunFromASnapshotIsTheRestOfTheRunItWasTakenOf) {
  for (double at : {2.0, 0.65}) {
    SCOPED_TRACE(at);
    std::string snap = e2e::temp_path("taken.snap");
    Outputs whole = run_session("whole", {"--snapshot-at=" + std::to_string(at) + ":" + snap});
    ASSERT_EQ(whole.run.status, 0) << whole.run.err;
    Outputs rest = run_session("rest", {"--from-snapshot=" + snap});
    ASSERT_EQ(rest.run.status, 0) << rest.run.err;

    EXPECT_NE(rest.run.out.find("uBasic var i 3"), std::string::npos) << e2e::visible(rest.run.out);
    ASSERT_LT(rest.run.out.size(), whole.run.out.size());
    EXPECT_EQ(whole.run.out.substr(whole.run.out.size() - rest.run.out.size()), rest.run.out)
        << e2e::visible(rest.run.out);

    std::string whole_samples = wav_samples(whole.wav), rest_samples = wav_samples(rest.wav);
    ASSERT_GT(rest_samples.size(), 2u * 99751);  // more than a second of samples
    ASSERT_LT(rest_samples.size(), whole_samples.size());
    EXPECT_TRUE(whole_samples.compare(whole_samples.size() - rest_samples.size(), rest_samples.size(), rest_samples) == 0);

    long long start_ns = static_cast<long long>(at * 1e9);
    std::string rest_changes = vcd_changes_after(rest.vcd, start_ns);
    EXPECT_GT(rest_changes.size(), 1000u);
    EXPECT_EQ(vcd_changes_after(whole.vcd, start_ns), rest_changes);

    EXPECT_FALSE(rest.png.empty());
    EXPECT_EQ(whole.png, rest.png);
  }
}

// Runs alike give snapshots alike, byte for byte: no padding or other unset
// byte of a model's state reaches the file (the tone plays, so the DAC's
// last sample is in it). A stray byte holds what the stack held, which
// differs in some runs only: a dozen are compared.
TEST(BoardSnapshot, TheSameRunGivesTheSameFile) {
  std::string first;
  for (int k = 0; k < 12; ++k) {
    std::string snap = e2e::temp_path("alike.snap");
    e2e::Run run = board({image("basic_console"), "--run-for=0.5", e2e::send_at(0.1, "f 440\r"), "--snapshot-at=0.4:" + snap});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string file = e2e::read_file(snap);
    ASSERT_FALSE(file.empty());
    if (k == 0) first = file;
    EXPECT_TRUE(file == first) << "run " << k;
  }
}

// The menu's n offers snapshot-N.snap and writes it at the core's next
// instruction; a run from it starts where the menu was opened.
TEST(BoardSnapshot, FromTheMenu) {
  std::string path = e2e::temp_path("menu.snap");
  e2e::RunnerAtTerminal terminal(BOARD_RUNNER_PATH, {image("basic_console"), "--run-for=60"});
  ASSERT_TRUE(terminal.wait_for("cmd>"));
  terminal.type("d\ri = 7 ;@");
  ASSERT_TRUE(terminal.choose("n"));
  ASSERT_TRUE(terminal.wait_for_note(".snap]: ")) << terminal.notes();
  EXPECT_NE(terminal.notes().find("[snapshot-"), std::string::npos) << terminal.notes();
  terminal.type(path + "\r");
  ASSERT_TRUE(terminal.wait_for_note("written to " + path)) << terminal.notes();
  ASSERT_TRUE(terminal.choose("q"));
  EXPECT_EQ(terminal.finish(), 0);
  e2e::Run resumed = board({image("basic_console"), "--from-snapshot=" + path, "--run-for=120",
                            "--expect-text=uBasic var i 7", e2e::send_at(5, "b\r")});
  EXPECT_EQ(resumed.status, 0) << resumed.err << e2e::visible(resumed.out);
}

void write_bytes(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The file's CRC-32 again after a change to its header.
std::string with_crc(std::string file) {
  file.resize(file.size() - 4);
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(file.data()), static_cast<uInt>(file.size()));
  for (int k = 0; k < 4; ++k) file += static_cast<char>(crc >> (8 * k));
  return file;
}

TEST(BoardSnapshot, AFileThatIsNoSnapshotOfThisImageIsRefused) {
  std::string good = e2e::temp_path("good.snap"), demo = e2e::temp_path("demo.snap");
  ASSERT_EQ(board({image("basic_console"), "--run-for=0.5", "--snapshot-at=0.3:" + good}).status, 0);
  ASSERT_EQ(board({image("sched_demo"), "--run-for=0.5", "--snapshot-at=0.3:" + demo}).status, 0);
  const std::string bytes = e2e::read_file(good);
  ASSERT_GT(bytes.size(), 100u);
  auto patched = [&](std::size_t at, char value) {
    std::string b = bytes;
    b[at] = value;
    return b;
  };
  // Offsets in the header: the magic (8), the version (4), the layout (8).
  const struct {
    const char* what;
    std::string contents;  // "" for no file at all
    std::string line;      // what the one line says after the file's name
  } cases[] = {
      {"missing", "", "cannot read it: No such file or directory"},
      {"the image", e2e::read_file(image("basic_console")), "not a board snapshot"},
      {"empty", "\x01", "not a board snapshot"},
      {"cut inside the header", bytes.substr(0, 20), "damaged: it ends inside its header"},
      {"cut short", bytes.substr(0, bytes.size() - 7), "damaged: its length is not the one its header gives"},
      {"a byte flipped", patched(bytes.size() / 2, static_cast<char>(bytes[bytes.size() / 2] ^ 0x40)),
       "damaged: its checksum does not match"},
      {"another format version", patched(8, 9), "a snapshot of format version 9; this board reads version 2"},
      {"another build's models", with_crc(patched(12, static_cast<char>(bytes[12] ^ 1))),
       "written by another build of the board, whose models differ"},
      {"another image", e2e::read_file(demo), "taken of another image"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = e2e::temp_path("bad.snap");
    std::remove(path.c_str());
    if (!c.contents.empty()) write_bytes(path, c.contents);
    e2e::Run run = board({image("basic_console"), "--from-snapshot=" + path, "--run-for=1"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.find(std::string("board: --from-snapshot: ") + path + ": " + c.line), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  std::string dir_path = e2e::temp_path("snapshot-dir");
  ASSERT_EQ(std::system(("mkdir -p " + dir_path).c_str()), 0);
  e2e::Run dir = board({image("basic_console"), "--from-snapshot=" + dir_path, "--run-for=1"});
  EXPECT_EQ(dir.status, 2);
  EXPECT_NE(dir.err.find("is a directory"), std::string::npos) << dir.err;
}

// A snapshot holds the run's place in its input log: started from it, a
// replay of the run's recording goes on from there, with the recorded inputs
// after the snapshot and no others.
TEST(BoardSnapshot, AReplayGoesOnFromTheSnapshotsPlaceInTheRecording) {
  std::string snap = e2e::temp_path("recorded.snap"), rec = e2e::temp_path("session.rec");
  std::vector<std::string> args = {image("basic_console")};
  args.insert(args.end(), kSession.begin(), kSession.end());
  args.insert(args.end(), {"--record=" + rec, "--snapshot-at=2:" + snap});
  e2e::Run whole = board(args);
  ASSERT_EQ(whole.status, 0) << whole.err;
  e2e::Run rest = board({image("basic_console"), "--from-snapshot=" + snap, "--replay=" + rec});
  ASSERT_EQ(rest.status, 0) << rest.err;
  ASSERT_LT(rest.out.size(), whole.out.size());
  EXPECT_NE(rest.out.find("b 2"), std::string::npos) << e2e::visible(rest.out);  // typed at 3.2 s
  EXPECT_EQ(whole.out.substr(whole.out.size() - rest.out.size()), rest.out) << e2e::visible(rest.out);
}

}  // namespace snapshot_test
