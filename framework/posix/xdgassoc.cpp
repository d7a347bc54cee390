/*
 * Finds the program the desktop names for a MIME type and turns the Exec value of its entry into a
 * command line with %1 for the target. Both queries, CommandFor and DefaultApplication, go through
 * Choose, which reads the mimeapps lists in order of precedence, resolves each listed id to an
 * installed desktop file and passes its Exec value to a command maker; the first id to get through
 * all of this wins. ParseExec splits the value into words and marks the target's place, and
 * RenderCommand or the mail variant writes the words out again. Each query reads the files anew.
 */
#include "framework/posix/xdgassoc.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "framework/core/cmdline.h"

namespace fw {

namespace {

// Folds ASCII letters only, whatever the locale, so the bytes of UTF-8 text pass unchanged.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// A key file: group -> key -> value (the first of a repeated key counts).
using KeyFile = std::map<std::string, std::map<std::string, std::string>>;

// A file that cannot be opened gives an empty map, the same as one without groups.
KeyFile ReadKeyFile(const std::string& path) {
  KeyFile groups;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  std::string group;
  while (std::getline(in, line)) {
    std::string t = Trim(line);
    if (t.empty() || t[0] == '#') continue;
    if (t[0] == '[') {
      // A header without its closing bracket clears the group, so the lines below it are dropped
      // rather than credited to the group before.
      group = t.back() == ']' ? t.substr(1, t.size() - 2) : "";
      continue;
    }
    size_t eq = t.find('=');
    if (eq == std::string::npos || group.empty()) continue;
    // Only the first "=" divides, so "Exec=env A=b prog" keeps "env A=b prog" as its value. A
    // group that appears twice is merged.
    groups[group].emplace(Trim(t.substr(0, eq)), Trim(t.substr(eq + 1)));
  }
  return groups;
}

std::vector<std::string> SplitList(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string item;
  std::istringstream in(s);
  while (std::getline(in, item, sep)) {
    item = Trim(item);
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

// The value of a mime type's key in a group, matching the type without regard to case.
std::vector<std::string> Entries(const KeyFile& file, const char* group, const std::string& mime) {
  auto g = file.find(group);
  if (g == file.end()) return {};
  // Only the key is folded here: `mime` must come in lower case, as Choose passes it.
  for (const auto& [key, value] : g->second)
    if (Lower(key) == mime) return SplitList(value, ';');
  return {};
}

// The string escapes of key files: \s \n \t \r \\.
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A backslash at the very end has nothing to escape and stays as it is.
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out += s[i];
      continue;
    }
    switch (char c = s[++i]) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      default: out += '\\'; out += c;  // not an escape: keep both
    }
  }
  return out;
}

std::string EnvDir(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  // A relative path counts as unset, since it would depend on the working directory.
  return (v && v[0] == '/') ? std::string(v) : fallback;
}

std::vector<std::string> EnvDirs(const char* name, std::vector<std::string> fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  std::vector<std::string> out;
  // SplitList leaves no empty items, so d[0] exists. When only relative folders were given, the
  // fallback is used.
  for (const std::string& d : SplitList(v, ':'))
    if (d[0] == '/') out.push_back(d);
  return out.empty() ? fallback : out;
}

}  // namespace

XdgAssociations::XdgAssociations(XdgDirs dirs) : dirs_(std::move(dirs)) {}

// The user's own folder comes first, which lets an entry there take the place of a system entry
// with the same id.
std::vector<std::string> XdgAssociations::DataDirs() const {
  // An empty entry would name the working directory; leave it out.
  std::vector<std::string> out;
  if (!dirs_.dataHome.empty()) out.push_back(dirs_.dataHome);
  for (const std::string& d : dirs_.dataDirs)
    if (!d.empty()) out.push_back(d);
  return out;
}

XdgDirs XdgAssociations::DirsFromEnvironment() {
  const char* home = std::getenv("HOME");
  // Without an absolute HOME, a home folder not set by its own variable stays empty, and the
  // searches skip it.
  const std::string h = (home && home[0] == '/') ? home : "";
  XdgDirs d;
  d.configHome = EnvDir("XDG_CONFIG_HOME", h.empty() ? "" : h + "/.config");
  d.configDirs = EnvDirs("XDG_CONFIG_DIRS", {"/etc/xdg"});
  d.dataHome = EnvDir("XDG_DATA_HOME", h.empty() ? "" : h + "/.local/share");
  d.dataDirs = EnvDirs("XDG_DATA_DIRS", {"/usr/local/share", "/usr/share"});
  if (const char* desk = std::getenv("XDG_CURRENT_DESKTOP")) d.desktops = SplitList(desk, ':');
  return d;
}

std::unique_ptr<XdgAssociations> XdgAssociations::FromEnvironment() {
  return std::make_unique<XdgAssociations>(DirsFromEnvironment());
}

// The order is the precedence Choose relies on: the user's configuration, the system's, then the
// applications folders. In each folder the desktop's own list precedes the general one; for a
// desktop "XYZ" that is "xyz-mimeapps.list", then "mimeapps.list".
std::vector<std::string> XdgAssociations::MimeappsFiles() const {
  std::vector<std::string> files;
  auto add = [&](const std::string& dir) {
    if (dir.empty()) return;
    for (const std::string& desktop : dirs_.desktops)
      files.push_back(Join(dir, Lower(desktop) + "-mimeapps.list"));
    files.push_back(Join(dir, "mimeapps.list"));
  };
  add(dirs_.configHome);
  for (const std::string& d : dirs_.configDirs) add(d);
  for (const std::string& d : DataDirs()) add(Join(d, "applications"));
  return files;
}

std::optional<std::string> XdgAssociations::FindDesktopFile(const std::string& id) const {
  // An id is a bare file name. A slash or a leading dot would let a list point at some path
  // instead of an entry.
  if (id.find('/') != std::string::npos || id.starts_with(".")) return std::nullopt;
  // "a-b-c.desktop" may live at a/b-c.desktop, a/b/c.desktop, ...
  auto find = [](auto& self, const std::string& dir,
                 const std::string& rest) -> std::optional<std::string> {
    // The undivided name is tried first, then each dash from the left, going deeper only into
    // folders that exist. For "a-b-c.desktop" everything under a/ is tried before a-b/c.desktop.
    // The lambda receives itself as `self` because it cannot name itself.
    if (IsFile(Join(dir, rest))) return Join(dir, rest);
    for (size_t dash = rest.find('-'); dash != std::string::npos; dash = rest.find('-', dash + 1)) {
      std::string sub = Join(dir, rest.substr(0, dash));
      if (IsDir(sub))
        if (auto found = self(self, sub, rest.substr(dash + 1))) return found;
    }
    return std::nullopt;
  };
  for (const std::string& d : DataDirs())
    if (auto found = find(find, Join(d, "applications"), id)) return found;
  return std::nullopt;
}

std::optional<std::string> XdgAssociations::InstalledExec(const std::string& id,
                                                          std::string* file) const {
  // Only the first file found for the id is judged. One in the user's folder with Hidden=true
  // therefore makes the id count as not installed, even if a system folder has it too.
  std::optional<std::string> path = FindDesktopFile(id);
  if (!path) return std::nullopt;
  KeyFile kf = ReadKeyFile(*path);
  auto entry = kf.find("Desktop Entry");
  if (entry == kf.end()) return std::nullopt;
  const auto& keys = entry->second;
  auto value = [&](const char* k) {
    auto it = keys.find(k);
    return it == keys.end() ? std::string() : it->second;
  };
  if (value("Hidden") == "true") return std::nullopt;
  std::string type = value("Type");
  // An entry without a Type is accepted; one that states another type, such as Link, is not.
  if (!type.empty() && type != "Application") return std::nullopt;
  std::string exec = value("Exec");
  if (exec.empty()) return std::nullopt;
  if (file) *file = *path;
  return exec;
}

// Returns the command of the first usable candidate. `file` may be null; otherwise its content
// means something only when a command is returned, since a candidate whose Exec value is refused
// afterwards has already written its path there.
std::optional<std::string> XdgAssociations::Choose(const std::string& mimeType,
                                                   std::string* file,
                                                   CommandMaker makeCommand) const {
  const std::string mime = Lower(mimeType);
  std::vector<KeyFile> lists;
  for (const std::string& f : MimeappsFiles())
    if (IsFile(f)) lists.push_back(ReadKeyFile(f));

  auto usable = [&](const std::string& id) -> std::optional<std::string> {
    std::optional<std::string> exec = InstalledExec(id, file);
    return exec ? makeCommand(*exec) : std::nullopt;
  };
  // The defaults of all lists are tried before any added association, so a default in the last
  // list still beats an addition in the first.
  for (const KeyFile& list : lists)
    for (const std::string& id : Entries(list, "Default Applications", mime))
      if (auto command = usable(id)) return command;

  // Removals pile up as the lists are walked: one blocks additions in its own list and in later
  // ones, but not in an earlier list, which has precedence. Defaults are not affected.
  std::set<std::string> removed;
  for (const KeyFile& list : lists) {
    for (const std::string& id : Entries(list, "Removed Associations", mime)) removed.insert(id);
    for (const std::string& id : Entries(list, "Added Associations", mime))
      if (!removed.count(id))
        if (auto command = usable(id)) return command;
  }
  return std::nullopt;
}

std::optional<std::string> XdgAssociations::DefaultApplication(const std::string& mimeType) const {
  std::string file;
  // The command is built and thrown away, so that an application whose Exec value cannot be used
  // is not reported as the default.
  if (!Choose(mimeType, &file, &CommandFromExec)) return std::nullopt;
  return file;
}

std::optional<std::string> XdgAssociations::CommandFor(const std::string& mimeType) const {
  // Mail programs here expect a "mailto:" URL where their entry takes a URL, while the
  // program hands the association the bare address.
  if (Lower(mimeType) == "x-scheme-handler/mailto")
    return Choose(mimeType, nullptr, &MailCommandFromExec);
  return Choose(mimeType, nullptr, &CommandFromExec);
}

namespace {

// An Exec value split into words by the quoting rules of desktop entries.
struct ExecWord {
  std::string text;         // the word, with %1 where the target goes
  bool quoted = false;      // stood (partly) in double quotes
  bool onlyTarget = false;  // nothing but the target
  bool hadCode = false;     // a field code was removed or replaced
  size_t targetAt = std::string::npos;  // where %1 stands for the target in text
};

struct ParsedExec {
  std::vector<ExecWord> words;
  char targetCode = 0;  // 'u', 'U', 'f' or 'F': the code the target took; 0 for none
};

// Two layers are undone in order: the key file's string escapes first, then the quoting. Thus
// "\\$x" in the file becomes "\$x" after Unescape and $x as a word. Gives nullopt for an unclosed
// quote or when no word is left.
std::optional<ParsedExec> ParseExec(const std::string& execValue) {
  const std::string s = Unescape(execValue);
  ParsedExec parsed;
  ExecWord w;
  bool inWord = false;

  auto fieldCode = [&](size_t& i) {  // s[i] == '%'
    if (i + 1 >= s.size()) {
      w.text += '%';
      return;
    }
    char c = s[++i];
    if (c == '%') {
      w.text += '%';
      return;
    }
    // Only the first target code becomes %1. A second one, and other codes such as %i, leave no
    // text behind.
    w.hadCode = true;
    if ((c == 'u' || c == 'U' || c == 'f' || c == 'F') && !parsed.targetCode) {
      parsed.targetCode = c;
      w.onlyTarget = w.text.empty();
      // The position is kept because the text alone is ambiguous: "%%1" also yields a literal %1.
      // For "--to=%u" the text is "--to=%1" and targetAt is 5.
      w.targetAt = w.text.size();
      w.text += "%1";
    }
  };
  auto finish = [&] {
    // A word that consisted of a removed code vanishes instead of becoming an empty argument,
    // while a quoted "" stays as one.
    if (inWord && !(w.hadCode && w.text.empty() && !w.quoted)) {
      // Text that followed the target, as in "%u.bak", shows only now that the word is complete.
      if (w.text != "%1") w.onlyTarget = false;
      parsed.words.push_back(w);
    }
    w = ExecWord();
    inWord = false;
  };

  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      finish();
    } else if (c == '"') {
      inWord = true;
      w.quoted = true;
      bool closed = false;
      for (++i; i < s.size(); ++i) {
        char q = s[i];
        if (q == '"') {
          closed = true;
          break;
        }
        // The test for a zero byte is needed because strchr also finds the string's terminator.
        if (q == '\\' && i + 1 < s.size() && s[i + 1] && std::strchr("\"`$\\", s[i + 1])) {
          w.text += s[++i];
        } else if (q == '%') {
          fieldCode(i);
        } else {
          w.text += q;
        }
      }
      if (!closed) return std::nullopt;
    } else if (c == '%') {
      inWord = true;
      fieldCode(i);
    } else {
      inWord = true;
      w.text += c;
    }
  }
  finish();
  if (parsed.words.empty()) return std::nullopt;
  return parsed;
}

std::string RenderCommand(const ParsedExec& parsed) {
  std::string out;
  for (const ExecWord& word : parsed.words) {
    if (!out.empty()) out += ' ';
    // A word that is just the target keeps the quoting of its entry; all others are quoted anew
    // for the command line.
    if (word.onlyTarget) out += word.quoted ? "\"%1\"" : "%1";
    else out += QuoteCommandWord(word.text);
  }
  return out;
}

// A word for the POSIX shell that it reads back unchanged.
std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  // Nothing can be escaped inside single quotes, so each one closes the text, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

std::optional<std::string> XdgAssociations::CommandFromExec(const std::string& execValue) {
  std::optional<ParsedExec> parsed = ParseExec(execValue);
  if (!parsed) return std::nullopt;
  return RenderCommand(*parsed);
}

std::optional<std::string> XdgAssociations::MailCommandFromExec(const std::string& execValue) {
  std::optional<ParsedExec> parsed = ParseExec(execValue);
  if (!parsed) return std::nullopt;
  // An entry that takes a file, or no target at all, gets the ordinary command without the mailto:
  // wrapping.
  if (parsed->targetCode != 'u' && parsed->targetCode != 'U') return RenderCommand(*parsed);
  // The program appends the bare address as a word of its own. A small fixed shell
  // script turns it into the URL: the address reaches it as "$1" and is never read as
  // shell text.
  std::string script = "exec";
  for (const ExecWord& word : parsed->words) {
    script += ' ';
    if (word.targetAt == std::string::npos) {
      script += ShellQuote(word.text);
      continue;
    }
    // The parts around the target are quoted separately and touch it, so the shell joins them into
    // one word: "mail --to=%u" gives exec 'mail' '--to='"mailto:$1". The 2 skips the length of
    // "%1".
    const std::string before = word.text.substr(0, word.targetAt);
    const std::string after = word.text.substr(word.targetAt + 2);
    if (!before.empty()) script += ShellQuote(before);
    script += "\"mailto:$1\"";
    if (!after.empty()) script += ShellQuote(after);
  }
  // The placeholder must be the only one in the line.
  if (script.find("%1") != std::string::npos) return RenderCommand(*parsed);
  // The word "sh" after the script fills $0, which puts the address in $1. The script's exec then
  // replaces the shell with the mail program.
  return "/bin/sh -c " + QuoteCommandWord(script) + " sh \"%1\"";
}

}  // namespace fw
