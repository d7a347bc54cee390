// A scratch part of the registry that a test fills and the registry calls then read: on
// POSIX a store file of its own, set as the calls' store; on Windows the real registry's
// HKEY_CURRENT_USER\Software\porumin-clock-test, deleted again by the destructor.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace test_util {

class RegistrySandbox {
 public:
  // The sandbox's key below HKEY_CURRENT_USER; it exists, empty, from the start.
  static constexpr const char* kBase = "Software\\porumin-clock-test";

  RegistrySandbox();
  ~RegistrySandbox();
  RegistrySandbox(const RegistrySandbox&) = delete;
  RegistrySandbox& operator=(const RegistrySandbox&) = delete;

  // Paths are below kBase ("" is kBase itself); keys are made as needed. Name "" is
  // the key's default value.
  void Key(const std::string& path);
  // A string value (REG_SZ, REG_EXPAND_SZ or REG_MULTI_SZ) from UTF-8 text, which may
  // hold NULs; a NUL is added at the end unless the text ends with one.
  void String(const std::string& path, const std::string& name, const std::string& text,
              uint32_t type = 1);
  void Dword(const std::string& path, const std::string& name, uint32_t value);
  void Binary(const std::string& path, const std::string& name, const std::vector<uint8_t>& bytes);

 private:
  void Set(const std::string& path, const std::string& name, uint32_t type,
           const std::vector<uint8_t>& bytes);
#ifndef _WIN32
  void Rewrite();
  std::string dir_;
  std::map<std::string, std::vector<std::string>> sections_;  // key path -> value lines
  std::shared_ptr<void> store_;
#endif
};

#ifdef _WIN32
// This process's HKEY_CURRENT_USER and HKEY_CLASSES_ROOT turned to scratch keys below
// HKEY_CURRENT_USER\Software\porumin-clock-test\roots (RegOverridePredefKey), for code
// that reads fixed keys such as the browser's link settings. Filled from text in the
// registry-export format, the form the POSIX store file has. The destructor turns the
// roots back and deletes the scratch keys.
class RedirectedRoots {
 public:
  RedirectedRoots();
  ~RedirectedRoots();
  RedirectedRoots(const RedirectedRoots&) = delete;
  RedirectedRoots& operator=(const RedirectedRoots&) = delete;

  // Empties both roots, then makes the keys and values of `text` ("[HKEY_CURRENT_USER\..."
  // and "[HKEY_CLASSES_ROOT\..." sections; "name"="text", @=..., dword:, hex:, hex(N):
  // with the bytes as stored, a trailing "\" continuing a hex list).
  void Import(const std::string& text);
  // Whether a key exists below one of the two roots ("HKEY_CURRENT_USER\..." paths).
  bool KeyExists(const std::string& path) const;
  // Sets a key's default value (REG_SZ) below one of the roots.
  void SetDefault(const std::string& path, const std::string& text);

 private:
  void Turn();
  void TurnBack();
  void* base_ = nullptr;  // HKEY of the scratch key, opened before the roots were turned
  void* hkcu_ = nullptr;  // the keys the roots are turned to, while they are
  void* hkcr_ = nullptr;
};
#endif

}  // namespace test_util
