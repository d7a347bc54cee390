// The desktop's default handlers from the XDG MIME-application associations
// (mimeapps.list files and .desktop entries), in the classes-root command form.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/posix/registry_store.h"

namespace fw {

// Where the XDG files live. Lists run from the most important folder to the least.
struct XdgDirs {
  std::string configHome;               // $XDG_CONFIG_HOME, else ~/.config
  std::vector<std::string> configDirs;  // $XDG_CONFIG_DIRS, else /etc/xdg
  std::string dataHome;                 // $XDG_DATA_HOME, else ~/.local/share
  std::vector<std::string> dataDirs;    // $XDG_DATA_DIRS, else /usr/local/share, /usr/share
  std::vector<std::string> desktops;    // $XDG_CURRENT_DESKTOP names, e.g. "GNOME"
};

class XdgAssociations : public DesktopAssociations {
 public:
  explicit XdgAssociations(XdgDirs dirs);

  // The folders as the environment gives them (relative paths there are ignored).
  static XdgDirs DirsFromEnvironment();
  static std::unique_ptr<XdgAssociations> FromEnvironment();

  // The default handler's Exec line as a command line, see CommandFromExec (and
  // MailCommandFromExec for "x-scheme-handler/mailto").
  std::optional<std::string> CommandFor(const std::string& mimeType) const override;

  // The .desktop file of the default handler. The mimeapps.list files are read in this
  // order, each folder with "<desktop>-mimeapps.list" before "mimeapps.list":
  // configHome, configDirs, dataHome/applications, dataDirs/applications. The first
  // installed entry of a [Default Applications] list wins; failing that, the first
  // installed one of [Added Associations] not dropped by [Removed Associations] of the
  // same or an earlier file. Installed: the desktop file id (path below an
  // "applications" folder with "/" as "-") is found in dataHome/applications or
  // dataDirs/applications (first found counts), and its [Desktop Entry] has an Exec
  // line, is of Type Application (or none) and is not Hidden.
  std::optional<std::string> DefaultApplication(const std::string& mimeType) const;

  // A desktop entry's Exec value (still with its key-file escapes) as a command line:
  // the first %u, %U, %f or %F becomes %1, or "%1" when it stood in double quotes;
  // other field codes (and later file codes) are removed, with the word when nothing
  // else was in it; "%%" becomes "%". Words that need it are quoted so that
  // SplitCommandLine gives back the words the entry means. nullopt for an empty or
  // badly quoted value.
  static std::optional<std::string> CommandFromExec(const std::string& exec);

  // The same for the mailto association, whose target is a bare address: when the
  // entry takes a URL (%u, %U), a command line that hands it "mailto:" + the address,
  // running the entry's words through a fixed /bin/sh script that gets the address as
  // its first argument; otherwise CommandFromExec's.
  static std::optional<std::string> MailCommandFromExec(const std::string& exec);

  const XdgDirs& Dirs() const { return dirs_; }

 private:
  std::optional<std::string> FindDesktopFile(const std::string& id) const;
  // The Exec value of an installed desktop entry; `file` (optional) gets its path.
  std::optional<std::string> InstalledExec(const std::string& id, std::string* file) const;
  // The default handler's command line; `file` (optional) gets its desktop file.
  using CommandMaker = std::optional<std::string> (*)(const std::string& exec);
  std::optional<std::string> Choose(const std::string& mimeType, std::string* file,
                                    CommandMaker makeCommand) const;
  std::vector<std::string> MimeappsFiles() const;
  std::vector<std::string> DataDirs() const;  // dataHome, then dataDirs

  XdgDirs dirs_;
};

}  // namespace fw
