// The phonetic-group file and the resonance-template file: line-oriented text with tabs for
// structure. Numbers are written and read in the C locale (std::to_chars / std::from_chars),
// so a host that has set a comma-decimal locale still writes "700.000000, 100.000000" and
// reads it back; a CR before the line end is dropped with it.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <set>

#include "voice/model/PhonemeDictionary.h"

namespace {

constexpr const char* kGroupLine = "phonetic_group";
constexpr const char* kDefaultTemplatesLine = "default_epr_resonances_templates";
constexpr const char* kTemplatesLine = "epr_resonances_templates";
constexpr int32_t kTemplateLevel = 1;
constexpr int kDecimals = 6;

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

int32_t LeadingTabs(const std::string& s) {
  int32_t n = 0;
  while (n < static_cast<int32_t>(s.size()) && s[static_cast<size_t>(n)] == '\t') ++n;
  return n;
}

// The text between the first double quote at or after `from` and the next one.
bool Quoted(const std::string& s, size_t from, std::string& out) {
  const size_t open = s.find('"', from);
  if (open == std::string::npos) return false;
  const size_t close = s.find('"', open + 1);
  if (close == std::string::npos) return false;
  out = s.substr(open + 1, close - open - 1);
  return true;
}

void SkipBlanks(const char*& p, const char* end) {
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
}

// "x, y" (the writer's form), also "x,y" and "x y".
bool ParsePair(const std::string& line, double& x, double& y) {
  const char* p = line.data();
  const char* end = p + line.size();
  SkipBlanks(p, end);
  auto [afterX, ex] = std::from_chars(p, end, x);
  if (ex != std::errc()) return false;
  p = afterX;
  SkipBlanks(p, end);
  if (p < end && *p == ',') ++p;
  SkipBlanks(p, end);
  auto [afterY, ey] = std::from_chars(p, end, y);
  return ey == std::errc();
}

// A parsed "phonetic_group" line: the name and voiced keys, each counted once.
bool ParseGroupLine(const std::string& line, ParsedPhoneticGroup& group) {
  bool haveName = false;
  bool haveVoiced = false;
  size_t start = 0;
  while (start <= line.size()) {
    size_t comma = line.find(',', start);
    const std::string field = line.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const size_t nameKey = field.find("name");
    const size_t voicedKey = field.find("voiced");
    if (nameKey != std::string::npos && !haveName) {
      haveName = Quoted(field, nameKey, group.name);
    } else if (voicedKey != std::string::npos && !haveVoiced) {
      const std::string rest = field.substr(voicedKey + 6);
      if (rest.find("true") != std::string::npos) {
        group.voiced = true;
        haveVoiced = true;
      } else if (rest.find("false") != std::string::npos) {
        group.voiced = false;
        haveVoiced = true;
      }
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return haveName && haveVoiced;
}

void ReadTemplateBlocks(TextLines& lines, ResonanceTemplates& templates) {
  ResonanceTemplate t;
  while (ReadTemplateBlock(lines, kTemplateLevel, t)) {
    // A name that a dictionary chunk cannot hold is refused; the first of a name is kept.
    if (t.name.size() <= kLongestTemplateName) templates.emplace(t.name, std::move(t.points));
  }
}

void AppendNumber(std::string& out, double v) {
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, kDecimals);
  out.append(buffer, error == std::errc() ? end : buffer);
}

}  // namespace

void TextLines::Assign(const char* data, size_t size) {
  lines_.clear();
  cursor_ = 0;
  size_t start = 0;
  while (start < size) {
    const void* found = std::memchr(data + start, '\n', size - start);
    const size_t end = found != nullptr ? static_cast<size_t>(static_cast<const char*>(found) - data) : size;
    size_t stop = end;
    if (stop > start && data[stop - 1] == '\r') --stop;
    lines_.emplace_back(data + start, stop - start);
    start = end + 1;
  }
}

bool TextLines::Open(const char* path) {
  lines_.clear();
  cursor_ = 0;
  std::FILE* file = path != nullptr ? std::fopen(path, "rb") : nullptr;
  if (file == nullptr) return false;
  std::string data;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) data.append(buffer, n);
  std::fclose(file);
  Assign(data.data(), data.size());
  return true;
}

bool TextLines::Next(std::string& line) {
  if (cursor_ >= lines_.size()) return false;
  line = lines_[cursor_++];
  return true;
}

bool ReadTemplateBlock(TextLines& lines, int32_t level, ResonanceTemplate& out) {
  out.name.clear();
  out.points.clear();
  std::string line;
  if (!lines.Next(line)) return false;
  if (LeadingTabs(line) < level) {
    lines.Back();
    return false;
  }
  const std::string head = line.substr(static_cast<size_t>(level));
  if (!StartsWith(head, "template")) return false;
  const size_t key = head.find("phoneme");
  if (key == std::string::npos || !Quoted(head, key, out.name)) return false;
  while (lines.Next(line)) {
    if (LeadingTabs(line) < level + 1) {
      lines.Back();
      break;
    }
    double x = 0.0;
    double y = 0.0;
    if (!ParsePair(line, x, y)) break;
    out.points.emplace_back(x, y);
  }
  return true;
}

void LoadPhoneticGroups(const char* path, std::vector<ParsedPhoneticGroup>& groups, ResonanceTemplates& templates) {
  TextLines lines;
  if (lines.Open(path)) LoadPhoneticGroups(lines, groups, templates);
}

void LoadPhoneticGroups(TextLines& lines, std::vector<ParsedPhoneticGroup>& groups, ResonanceTemplates& templates) {
  std::string line;
  while (lines.Next(line)) {
    if (StartsWith(line, kGroupLine)) {
      ParsedPhoneticGroup group;
      if (!ParseGroupLine(line, group)) continue;
      while (lines.Next(line)) {
        if (LeadingTabs(line) != 1) {
          lines.Back();
          break;
        }
        group.members.push_back(line.substr(1));
      }
      groups.push_back(std::move(group));
    } else if (StartsWith(line, kDefaultTemplatesLine)) {
      ReadTemplateBlocks(lines, templates);
    }
  }
}

int32_t PhonemeDictionary::BuildFromPhoneticGroups(const char* path) {
  TextLines lines;
  lines.Open(path);
  return BuildFromPhoneticGroups(lines);
}

int32_t PhonemeDictionary::BuildFromPhoneticGroups(TextLines& lines) {
  std::vector<ParsedPhoneticGroup> parsed;
  LoadPhoneticGroups(lines, parsed, templates);
  std::set<std::string> seen;
  for (const ParsedPhoneticGroup& group : parsed)
    for (const std::string& member : group.members)
      if (seen.insert(member).second) AddPhoneme(member.c_str(), group.voiced ? 0 : 1);
  if (flags & kHasGroups) return 0;
  PhonemeGroups& made = MakeGroups();
  for (const ParsedPhoneticGroup& group : parsed) {
    made.AddGroup(group.name.c_str());
    for (const std::string& member : group.members) made.AddMember(made.GetGroupCount() - 1, member.c_str());
  }
  return 0;
}

void ReadResonanceTemplates(const char* path, ResonanceTemplates& templates) {
  TextLines lines;
  if (lines.Open(path)) ReadResonanceTemplates(lines, templates);
}

void ReadResonanceTemplates(TextLines& lines, ResonanceTemplates& templates) {
  std::string line;
  while (lines.Next(line))
    if (StartsWith(line, kTemplatesLine)) ReadTemplateBlocks(lines, templates);
}

bool WriteResonanceTemplates(const char* path, const ResonanceTemplates& templates) {
  std::FILE* file = std::fopen(path, "w");
  if (file == nullptr) return false;
  std::string text = "epr_resonances_templates:\n";
  for (const auto& [name, points] : templates) {
    text += "\ttemplate(phoneme=\"" + name + "\"):\n";
    for (const auto& [x, y] : points) {
      text += "\t\t";
      AppendNumber(text, x);
      text += ", ";
      AppendNumber(text, y);
      text += "\n";
    }
  }
  text += "\n";
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && written;
}
