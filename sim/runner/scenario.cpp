/*
 * Turns the text of a YAML scenario into a Scenario whose fields the player can use as they stand:
 * durations in cycles, escapes decoded, pins looked up, reference pictures loaded. load_scenario
 * reads the file and passes its text to parse_scenario, where read_scenario checks the top level
 * and read_step picks the reader of a step by its row in kSteps. The small readers (scalar,
 * number, duration and their like) check one value and leave through bad() at the first mistake.
 * parse_scenario catches that and puts the place before the message, so a caller gets a whole
 * Scenario or an error text, not a part of one.
 */
#include "sim/runner/scenario.h"

#include <png.h>
#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "sim/devices/panel.h"
#include "sim/probes/pin_recorder.h"
#include "sim/runner/bounded_file.h"
#include "sim/runner/command_line.h"

namespace sim::runner {
namespace {

constexpr double kMaxStepSeconds = 1e6;  // far beyond any run
// Half of that sampling rate, the highest tone that still gets two samples a period. It bounds
// both the frequency and the tolerance of expect-tone, in Hz.
constexpr double kMaxFrequency = 50000;  // the tone timer samples at about 100 kHz
// A scenario is a page or two of text; a reference picture of the panel is
// some 10 to 230 KB as a PNG.
constexpr std::size_t kMaxScenarioBytes = 4u << 20;
constexpr std::size_t kMaxPictureBytes = 4u << 20;
// What the steps may hold in all, texts and reference pictures: the YAML tree
// shares an anchored value, but each step that names it by an alias takes a
// copy, so that a small file could otherwise hold gigabytes.
constexpr std::size_t kMaxStepBytes = 64u << 20;

// read_step finds a row by its name, step_name by its kind. The text in 'fields' is for messages
// and checks nothing by itself: the names accepted are the lists passed to check_fields, so a new
// field has to be added in both places.
struct StepSpec {
  StepKind kind;
  const char* name;
  const char* fields;  // for the message naming an unknown one
};

constexpr StepSpec kSteps[] = {
    {StepKind::kDelay, "delay", "a duration"},
    {StepKind::kWaitSerial, "wait-serial", "text, timeout"},
    {StepKind::kWriteSerial, "write-serial", "a text"},
    {StepKind::kPressKey, "press-key", "key, hold"},
    {StepKind::kExpectPin, "expect-pin", "pin, value"},
    {StepKind::kWaitPin, "wait-pin", "pin, value, timeout"},
    {StepKind::kExpectTone, "expect-tone", "frequency, tolerance, over"},
    {StepKind::kTakeScreenshot, "take-screenshot", "save-to, compare-with, tolerance, rows"},
    {StepKind::kExpectCycles, "expect-cycles", "function or vector, max, mean, over"},
    {StepKind::kExpectLatency, "expect-latency", "from, to, within"},
    {StepKind::kExpectLoad, "expect-load", "function or vector, max, min, over"},
};

constexpr double kMaxCycles = 1e12;  // cycles per call: far beyond any run

// A mistake at a place in the file; caught once, at the top.
struct BadFile {
  YAML::Mark mark;
  std::string what;
};

// Does not return, so the readers go on after a check as if the value were good; pin_of, for
// instance, ends on this call with no return after it.
[[noreturn]] void bad(const YAML::Node& at, const std::string& what) { throw BadFile{at.Mark(), what}; }

std::string in_quotes(const std::string& text) { return "'" + text + "'"; }

// An empty value ('pin:' with nothing after it) is present in the map but null, so it passes the
// required-field check and ends here as "pin should be given". A list or a map gives "should be a
// plain value".
std::string scalar(const YAML::Node& node, const std::string& what) {
  if (!node.IsScalar()) bad(node, what + " should be " + (node.IsNull() ? "given" : "a plain value"));
  return node.Scalar();
}

// A quoted empty string is a plain value and gets through scalar(), so it needs a check of its
// own. Later code leans on this: an empty save_to, compare_with or function in a Step means that
// the field was not given.
std::string text_field(const YAML::Node& node, const std::string& what) {
  std::string text = scalar(node, what);
  if (text.empty()) bad(node, what + " should not be empty");
  return text;
}

// Takes the whole text or refuses it: 'end' must reach the terminating zero, so '440 Hz' stops at
// the space and fails. Both ends of the range are allowed; NaN and infinity, which strtod reads,
// are not.
double number(const YAML::Node& node, const std::string& what, double lo, double hi) {
  std::string text = scalar(node, what);
  char* end = nullptr;
  // strtod sets errno on overflow but does not clear it on success, so a value left by an earlier
  // call would make a good number look out of range.
  errno = 0;
  double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(value) || value < lo || value > hi) {
    std::ostringstream range;
    range << what << ": " << in_quotes(text) << " is not a number from " << lo << " to " << hi;
    bad(node, range.str());
  }
  return value;
}

// A duration as the options write one, with its unit written: "300ms", "2s".
Cycles duration(const YAML::Node& node, const std::string& what, bool zero_allowed) {
  std::string text = scalar(node, what);
  double seconds = 0;
  // Zero passes for a delay alone: a timeout, hold, window or latency bound of 0s is refused here.
  bool good = parse_duration(text, 0, kMaxStepSeconds, &seconds) && (zero_allowed || seconds > 0);
  if (!good) bad(node, what + ": " + in_quotes(text) + " is not a duration (a number and ms or s: 300ms, 2s)");
  return seconds_to_cycles(seconds);
}

// A map's fields, each one of `known`; `required` ones must be there.
void check_fields(const YAML::Node& map, const char* step, const char* fields, std::initializer_list<const char*> known,
                  std::initializer_list<const char*> required) {
  if (!map.IsMap()) bad(map, std::string(step) + " should be a map of " + fields);
  // Unknown names are looked for before missing ones, so 'vale' written for the required 'value'
  // is reported as an unknown field at its own place and not as a missing one.
  for (auto it = map.begin(); it != map.end(); ++it) {
    std::string key = it->first.Scalar();
    bool found = false;
    for (const char* k : known) found = found || key == k;
    if (!found) bad(it->first, "unknown field " + in_quotes(key) + " of " + step + " (its fields: " + fields + ")");
  }
  for (const char* r : required)
    if (!map[r]) bad(map, std::string(step) + " needs its field " + in_quotes(r));
}

Pin pin_of(const YAML::Node& node, std::string* name) {
  *name = text_field(node, "pin");
  if (const TracedPin* traced = traced_pin(*name)) return traced->pin;
  bad(node, "pin " + in_quotes(*name) + " is not one the trace records (" + traced_pin_names() + ")");
}

bool level_of(const YAML::Node& node) {
  std::string text = scalar(node, "value");
  if (text != "0" && text != "1") bad(node, "value: " + in_quotes(text) + " is not a pin level (0 or 1)");
  return text == "1";
}

Cycles timeout_of(const YAML::Node& map) {
  return map["timeout"] ? duration(map["timeout"], "timeout", false) : seconds_to_cycles(kDefaultWaitSeconds);
}

// With the scenario at tests/tone.yaml, ref.png becomes tests/ref.png; the + 1 keeps the slash. An
// absolute path stays as it is, and so does any path when the scenario's own has no slash.
std::string beside(const std::string& scenario_path, const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  std::size_t slash = scenario_path.rfind('/');
  return slash == std::string::npos ? path : scenario_path.substr(0, slash + 1) + path;
}

// rows: [FIRST, LAST], the part of the panel a comparison looks at (a line
// of text beside an animation).
void read_rows(const YAML::Node& rows, Step& step) {
  const std::string wanted = "rows should be [FIRST, LAST], panel rows from 0 to " + std::to_string(Panel::kHeight - 1);
  if (!rows.IsSequence() || rows.size() != 2) bad(rows, wanted);
  double first = number(rows[0], "rows", 0, Panel::kHeight - 1), last = number(rows[1], "rows", 0, Panel::kHeight - 1);
  // Both ends belong to the range, so [10, 19] is ten rows and [10, 10] is one. number() has
  // checked the limits but lets 10.5 through; the floor test refuses it before the casts below
  // would cut it to 10.
  if (first != std::floor(first) || last != std::floor(last) || first > last) bad(rows, wanted);
  step.first_row = static_cast<int>(first), step.last_row = static_cast<int>(last);
}

// One of save-to and compare-with must be there, and both may be. The reference is loaded while
// the file is read, so a missing picture or one of the wrong size is an error at its place in the
// file and not a failure in the middle of the run.
void read_screenshot(const YAML::Node& map, const std::string& path, const char* fields, Step& step) {
  check_fields(map, "take-screenshot", fields, {"save-to", "compare-with", "tolerance", "rows"}, {});
  if (!map["save-to"] && !map["compare-with"]) bad(map, "take-screenshot needs 'save-to' or 'compare-with'");
  if (map["save-to"]) step.save_to = text_field(map["save-to"], "save-to");
  for (const char* field : {"tolerance", "rows"})
    if (map[field] && !map["compare-with"]) bad(map[field], std::string(field) + " is for 'compare-with'");
  if (!map["compare-with"]) return;
  step.compare_with = beside(path, text_field(map["compare-with"], "compare-with"));
  if (map["tolerance"]) step.channel_tolerance = static_cast<int>(number(map["tolerance"], "tolerance", 0, 255));
  if (map["rows"]) read_rows(map["rows"], step);
  std::string why;
  if (!read_picture(step.compare_with, &step.reference, &why)) bad(map["compare-with"], "compare-with: " + why);
}

// The function (by its name in the image) or the interrupt vector a budget measures.
void read_subject(const YAML::Node& map, const char* step_name, Step& step) {
  // The two negations are equal when both fields are there and when both are missing; either way
  // the step has no single subject.
  if (!map["function"] == !map["vector"]) bad(map, std::string(step_name) + " needs 'function' or 'vector', one of them");
  if (map["function"]) {
    step.function = text_field(map["function"], "function");
    step.function_column = static_cast<int>(map["function"].Mark().column) + 1;
    return;
  }
  double v = number(map["vector"], "vector", 0, 63);
  if (v != std::floor(v)) bad(map["vector"], "vector: " + in_quotes(map["vector"].Scalar()) + " is not a whole number");
  step.vector = static_cast<int>(v);
}

// "20%" as 0.2.
double share(const YAML::Node& node, const std::string& what) {
  std::string text = scalar(node, what);
  // The percent sign is required: a bare 0.2 could mean a fifth or 0.2%, so it is refused.
  if (text.empty() || text.back() != '%') bad(node, what + ": " + in_quotes(text) + " is not a share (0% to 100%)");
  const std::string digits = text.substr(0, text.size() - 1);
  char* end = nullptr;
  double value = std::strtod(digits.c_str(), &end);
  // Written as the negation of "inside the range" because NaN fails every comparison: a test for
  // value < 0 or value > 100 would let it in.
  if (digits.empty() || *end != '\0' || !(value >= 0 && value <= 100))
    bad(node, what + ": " + in_quotes(text) + " is not a share (0% to 100%)");
  return value / 100;
}

void read_cycles_budget(const YAML::Node& map, const StepSpec& spec, Step& step) {
  check_fields(map, spec.name, spec.fields, {"function", "vector", "max", "mean", "over"}, {});
  read_subject(map, spec.name, step);
  if (!map["max"] && !map["mean"]) bad(map, "expect-cycles needs 'max' or 'mean' (cycles per call)");
  if (map["max"]) step.max = number(map["max"], "max", 0, kMaxCycles);
  if (map["mean"]) step.mean = number(map["mean"], "mean", 0, kMaxCycles);
  if ((step.window = static_cast<bool>(map["over"]))) step.duration = duration(map["over"], "over", false);
}

void read_load_budget(const YAML::Node& map, const StepSpec& spec, Step& step) {
  check_fields(map, spec.name, spec.fields, {"function", "vector", "max", "min", "over"}, {"over"});
  read_subject(map, spec.name, step);
  if (!map["max"] && !map["min"]) bad(map, "expect-load needs 'max' or 'min' (a share such as 20%)");
  if (map["max"]) step.max = share(map["max"], "max");
  if (map["min"]) step.min = share(map["min"], "min");
  // A share needs a span of cycles to be a share of, so 'over' is a required field here and the
  // window is set without a test.
  step.window = true;
  step.duration = duration(map["over"], "over", false);
}

// from: {press-key: KEY} | {write-serial: TEXT} | {pin, value, timeout}
void read_latency_event(const YAML::Node& from, Step& step) {
  const char* fields = "press-key, write-serial, or pin with value (and timeout)";
  if (!from.IsMap()) bad(from, std::string("from should be a map: ") + fields);
  // The first name found picks the form, and check_fields then admits that form's fields alone, so
  // {press-key: 5, pin: X} is refused for its unknown field 'pin'. With neither press-key nor
  // write-serial the pin form is assumed, and an empty map is told that it needs 'pin'.
  if (from["press-key"]) {
    check_fields(from, "from", fields, {"press-key"}, {});
    std::optional<KeyItem> keys = parse_key(text_field(from["press-key"], "press-key"));
    if (!keys) bad(from["press-key"], "press-key: " + in_quotes(from["press-key"].Scalar()) + " is not a key (0-9, *, #, shift+KEY, KEY+KEY)");
    step.from = LatencyFrom::kKeyPress;
    step.keys = *keys;
  } else if (from["write-serial"]) {
    check_fields(from, "from", fields, {"write-serial"}, {});
    std::optional<std::string> text = decode_escapes(text_field(from["write-serial"], "write-serial"));
    if (!text) bad(from["write-serial"], std::string("write-serial: a bad escape (") + kEscapesTaken + ")");
    step.from = LatencyFrom::kConsoleLine;
    step.text = *text;
  } else {
    check_fields(from, "from", fields, {"pin", "value", "timeout"}, {"pin", "value"});
    step.from = LatencyFrom::kPinChange;
    step.pin = pin_of(from["pin"], &step.pin_name);
    step.level = level_of(from["value"]);
    step.wait = timeout_of(from);
  }
}

// to: {serial: TEXT} | {pin, value} | {panel: [x, y, width, height]}
void read_latency_response(const YAML::Node& to, Step& step) {
  const char* fields = "serial, pin with value, or panel";
  if (!to.IsMap()) bad(to, std::string("to should be a map: ") + fields);
  if (to["serial"]) {
    check_fields(to, "to", fields, {"serial"}, {});
    step.to = LatencyTo::kConsoleText;
    step.to_text = text_field(to["serial"], "serial");
  } else if (to["panel"]) {
    check_fields(to, "to", fields, {"panel"}, {});
    const YAML::Node r = to["panel"];
    if (!r.IsSequence() || r.size() != 4) bad(r, "panel should be [x, y, width, height] in the panel's pixels");
    PanelRegion& g = step.region;
    g.x = static_cast<int>(number(r[0], "x", 0, Panel::kWidth - 1));
    g.y = static_cast<int>(number(r[1], "y", 0, Panel::kHeight - 1));
    // The limit depends on x, so the region cannot run past the panel's edge: with x at 10, width
    // goes up to kWidth - 10. This is why x and y are read first.
    g.width = static_cast<int>(number(r[2], "width", 1, Panel::kWidth - g.x));
    g.height = static_cast<int>(number(r[3], "height", 1, Panel::kHeight - g.y));
    step.to = LatencyTo::kPanelChange;
  } else {
    check_fields(to, "to", fields, {"pin", "value"}, {"pin", "value"});
    step.to = LatencyTo::kPinChange;
    step.to_pin = pin_of(to["pin"], &step.to_pin_name);
    step.to_level = level_of(to["value"]);
  }
}

void read_latency(const YAML::Node& map, const StepSpec& spec, Step& step) {
  check_fields(map, spec.name, spec.fields, {"from", "to", "within"}, {"from", "to", "within"});
  read_latency_event(map["from"], step);
  read_latency_response(map["to"], step);
  step.duration = duration(map["within"], "within", false);
}

Step read_step(const YAML::Node& item, const std::string& path) {
  // A step is a map with one entry. A second name at the same indentation, such as 'hold: 1s'
  // right under '- press-key: 5', makes it two and is refused here.
  if (!item.IsMap() || item.size() != 1) bad(item, "a step should be one 'name: value' (e.g. '- delay: 1s')");
  const YAML::Node key = item.begin()->first, value = item.begin()->second;
  const std::string name = key.Scalar();
  const StepSpec* spec = nullptr;
  for (const StepSpec& s : kSteps)
    if (name == s.name) spec = &s;
  if (!spec) {
    std::string all;
    for (const StepSpec& s : kSteps) all += (all.empty() ? "" : ", ") + std::string(s.name);
    bad(key, "unknown step " + in_quotes(name) + " (steps: " + all + ")");
  }
  if (value.IsNull()) bad(key, name + " needs a value");
  Step step;
  step.kind = spec->kind;
  step.line = static_cast<int>(key.Mark().line) + 1;
  switch (spec->kind) {
    case StepKind::kDelay: step.duration = duration(value, "delay", true); break;
    case StepKind::kWaitSerial:
      if (value.IsMap()) {
        check_fields(value, spec->name, spec->fields, {"text", "timeout"}, {"text"});
        step.text = text_field(value["text"], "text");
        step.duration = timeout_of(value);
      } else {
        step.text = text_field(value, "wait-serial");
        step.duration = seconds_to_cycles(kDefaultWaitSeconds);
      }
      break;
    case StepKind::kWriteSerial: {
      // YAML resolves its own escapes in double quotes, so those are already gone; decode_escapes
      // handles the ones still written out, as in plain or single-quoted text.
      std::optional<std::string> text = decode_escapes(text_field(value, "write-serial"));
      if (!text) bad(value, std::string("write-serial: a bad escape (") + kEscapesTaken + ")");
      step.text = *text;
      break;
    }
    case StepKind::kPressKey: {  // {key, hold}, or the key alone
      const bool map = !value.IsScalar();
      if (map) check_fields(value, spec->name, spec->fields, {"key", "hold"}, {"key"});
      const YAML::Node key_node = map ? value["key"] : value;
      std::optional<KeyItem> keys = parse_key(text_field(key_node, "key"));
      if (!keys) bad(key_node, "key: " + in_quotes(key_node.Scalar()) + " is not a key (0-9, *, #, shift+KEY, KEY+KEY)");
      step.keys = *keys;
      // Without 'hold' the one that parse_key returned stays. It is then copied to duration,
      // because the player times the step by duration while the keypad gets keys.
      if (map && value["hold"]) step.keys.hold = duration(value["hold"], "hold", false);
      step.duration = step.keys.hold;
      break;
    }
    case StepKind::kExpectPin:
    case StepKind::kWaitPin:
      if (spec->kind == StepKind::kExpectPin)
        check_fields(value, spec->name, spec->fields, {"pin", "value"}, {"pin", "value"});
      else
        check_fields(value, spec->name, spec->fields, {"pin", "value", "timeout"}, {"pin", "value"});
      step.pin = pin_of(value["pin"], &step.pin_name);
      step.level = level_of(value["value"]);
      if (spec->kind == StepKind::kWaitPin) step.duration = timeout_of(value);
      break;
    case StepKind::kExpectTone:
      check_fields(value, spec->name, spec->fields, {"frequency", "tolerance", "over"},
                   {"frequency", "tolerance", "over"});
      // Zero is allowed: the player takes 0 Hz for no tone, so a frequency of 0 with a tolerance
      // of 0 expects silence.
      step.frequency = number(value["frequency"], "frequency", 0, kMaxFrequency);
      step.tolerance = number(value["tolerance"], "tolerance", 0, kMaxFrequency);
      step.duration = duration(value["over"], "over", false);
      break;
    case StepKind::kTakeScreenshot: read_screenshot(value, path, spec->fields, step); break;
    case StepKind::kExpectCycles: read_cycles_budget(value, *spec, step); break;
    case StepKind::kExpectLatency: read_latency(value, *spec, step); break;
    case StepKind::kExpectLoad: read_load_budget(value, *spec, step); break;
  }
  return step;
}

Scenario read_scenario(const YAML::Node& root, const std::string& path) {
  if (!root.IsMap()) bad(root, "a scenario should be a map of name, version and steps");
  YAML::Node steps_key;  // an empty value has no place of its own: its key's is shown
  for (auto it = root.begin(); it != root.end(); ++it) {
    std::string key = it->first.Scalar();
    if (key != "name" && key != "version" && key != "steps")
      bad(it->first, "unknown key " + in_quotes(key) + " (a scenario has name, version and steps)");
    if (key == "steps") steps_key = it->first;
  }
  for (const char* key : {"name", "version", "steps"})
    if (!root[key]) bad(root, std::string("the scenario needs its ") + in_quotes(key));
  Scenario scenario;
  scenario.path = path;
  scenario.name = text_field(root["name"], "name");
  // Compared as text, so '1.0' or '01' is refused too.
  if (scalar(root["version"], "version") != "1")
    bad(root["version"], "version: " + in_quotes(root["version"].Scalar()) + " is not 1, the version this runner reads");
  const YAML::Node steps = root["steps"];
  // An empty list is refused as well: the player goes to step 0 as soon as it starts and does not
  // ask whether there is one.
  if (!steps.IsSequence() || steps.size() == 0)
    bad(steps.IsNull() ? steps_key : steps, "steps should be a list of steps ('- delay: 1s')");
  std::size_t held = 0;
  for (const YAML::Node& item : steps) {
    const Step& step = scenario.steps.emplace_back(read_step(item, path));
    held += step.text.size() + step.save_to.size() + step.compare_with.size() + step.reference.rgb.size();
    if (held > kMaxStepBytes)
      bad(item, "the steps hold more than " + size_text(kMaxStepBytes) + " of text and pictures (aliases of a long text?)");
  }
  return scenario;
}

// A message that quotes the file's bytes, with those that are no text shown as '?'.
std::string printable(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
  return text;
}

std::string at(const std::string& path, const YAML::Mark& mark) {
  // A null mark has -1 for line and column and would come out as 0:0, so the place is left out.
  if (mark.is_null()) return path + ": ";
  return path + ":" + std::to_string(mark.line + 1) + ":" + std::to_string(mark.column + 1) + ": ";
}

}  // namespace

const char* step_name(StepKind kind) {
  for (const StepSpec& s : kSteps)
    if (s.kind == kind) return s.name;
  return "?";
}

// On success *error is left untouched. Mistakes found by the readers and by the YAML parser end in
// the handlers here; an exception of another kind, such as a failed allocation, goes on to the
// caller.
std::optional<Scenario> parse_scenario(const std::string& text, const std::string& path, std::string* error) {
  try {
    return read_scenario(YAML::Load(text), path);
  } catch (const BadFile& e) {
    *error = at(path, e.mark) + e.what;
  } catch (const YAML::Exception& e) {  // the YAML itself is malformed
    *error = at(path, e.mark) + printable(e.msg);
  }
  return std::nullopt;
}

std::optional<Scenario> load_scenario(const std::string& path, std::string* error) {
  std::string why;
  std::optional<std::string> text = read_bounded_file(path, kMaxScenarioBytes, FileKinds::kAnyButDirectory, &why);
  // The directory case is recognised by the exact words in 'why'. If read_bounded_file words it
  // differently one day, the message falls back to the general "cannot read" form.
  if (!text) {
    *error = why == "it is a directory" ? in_quotes(path) + " is a directory" : "cannot read " + in_quotes(path) + ": " + why;
    return std::nullopt;
  }
  return parse_scenario(*text, path, error);
}

// A reference of any size but the panel's is refused from its header, before
// its pixels take any memory.
bool read_picture(const std::string& path, Picture* picture, std::string* error) {
  std::string why;
  std::optional<std::string> file = read_bounded_file(path, kMaxPictureBytes, FileKinds::kAnyButDirectory, &why);
  if (!file) {
    *error = "cannot read " + in_quotes(path) + ": " + why;
    return false;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // Reads the header and not yet the pixels. When it fails, libpng has already released what it
  // took, so there is nothing to free on this path.
  if (!png_image_begin_read_from_memory(&image, file->data(), file->size())) {
    *error = "cannot read " + in_quotes(path) + ": " + image.message;
    return false;
  }
  if (image.width != Panel::kWidth || image.height != Panel::kHeight) {
    *error = in_quotes(path) + " is " + std::to_string(image.width) + " x " + std::to_string(image.height) +
             ", not the panel's " + std::to_string(Panel::kWidth) + " x " + std::to_string(Panel::kHeight);
    // The read has begun and holds memory of libpng's; leaving without finishing it means giving
    // that back here.
    png_image_free(&image);
    return false;
  }
  // The call above has put the file's own format here. The wanted one must be set after it and
  // before PNG_IMAGE_SIZE, which works the bytes out from it: width x height x 3 for RGB.
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  // A row stride of 0 asks for rows packed without a gap, the layout that the player's comparison
  // indexes. With no background given, transparent parts are laid over what the buffer holds, here
  // zeros, and so come out on black.
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    *error = "cannot read " + in_quotes(path) + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  // *picture is written last, so it keeps its old content when the read fails.
  picture->width = static_cast<int>(image.width);
  picture->height = static_cast<int>(image.height);
  picture->rgb = std::move(pixels);
  return true;
}

}  // namespace sim::runner
