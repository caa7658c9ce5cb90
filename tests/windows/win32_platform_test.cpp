// The Win32 backends of the platform layer where they differ from the POSIX ones: version
// resources, module paths, locale dates, port names and 8-bit file names.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "file_names_win32.h"
#include "temp_dir.h"
#include "veldor/platform/file_names.h"
#include "veldor/platform/files.h"
#include "veldor/platform/locale_time.h"
#include "veldor/platform/module_path.h"
#include "veldor/platform/serial.h"
#include "veldor/platform/user_folders.h"
#include "veldor/platform/version_info.h"

namespace {

namespace fs = std::filesystem;
namespace platform = veldor::platform;

std::vector<std::byte> ReadRecord(const std::string& path) {
  const std::size_t size = platform::VersionInfoSize(path);
  std::vector<std::byte> record(size);
  if (size == 0 || !platform::ReadVersionInfo(path, record)) record.clear();
  return record;
}

TEST(VersionResource, TheLibraryCarriesItsVersionAndNames) {
  const std::vector<std::byte> record = ReadRecord(VELDOR_TEST_LIBRARY_FILE);
  ASSERT_FALSE(record.empty());
  struct Case {
    const char* name;
    const char* value;
  };
  for (const Case& c : {Case{"ProductVersion", VELDOR_TEST_PROJECT_VERSION},
                        Case{"FileVersion", VELDOR_TEST_PROJECT_VERSION},
                        Case{"OriginalFilename", "VELDOR.DLL"},
                        Case{"ProductName", "ZORA16 Programmer"}}) {
    const std::string query = std::string("\\StringFileInfo\\040904b0\\") + c.name;
    const auto value = platform::QueryVersionValue(record, query);
    ASSERT_TRUE(value.has_value()) << c.name;
    EXPECT_EQ(*value, c.value) << c.name;
  }
  const auto copyright =
      platform::QueryVersionValue(record, "\\StringFileInfo\\040904b0\\LegalCopyright");
  ASSERT_TRUE(copyright.has_value());
  EXPECT_NE(copyright->find("Copyright"), std::string_view::npos);
  EXPECT_FALSE(platform::QueryVersionValue(record, "\\StringFileInfo\\040904b0\\NoSuchValue"));
  EXPECT_FALSE(platform::QueryVersionValue(record, "\\StringFileInfo\\04070000\\ProductVersion"));
}

TEST(VersionResource, FilesWithoutOneGiveNothing) {
  // This test program has no version resource; a text file and a missing file are no modules.
  char self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(nullptr, self, MAX_PATH), 0u);
  const veldor::testing::TempDir scratch("version");
  const auto text = scratch.path() / "veldor-not-a-module.txt";
  std::ofstream(text) << "MZ but nothing more";
  for (const std::string& path : {std::string(self), text.string(), std::string("Z:\\no\\such.dll")}) {
    EXPECT_EQ(platform::VersionInfoSize(path), 0u) << path;
    std::vector<std::byte> buffer(256);
    EXPECT_FALSE(platform::ReadVersionInfo(path, buffer)) << path;
  }

  // A buffer too small for the record is refused and left alone.
  std::vector<std::byte> small(16, std::byte{0x5A});
  EXPECT_FALSE(platform::ReadVersionInfo(VELDOR_TEST_LIBRARY_FILE, small));
  for (std::byte b : small) EXPECT_EQ(b, std::byte{0x5A});

  // Bytes that are no version block are refused before the system reads them.
  const std::vector<std::byte> junk(64, std::byte{0xFF});
  EXPECT_FALSE(platform::QueryVersionValue(junk, "\\StringFileInfo\\040904b0\\ProductVersion"));
  EXPECT_FALSE(platform::QueryVersionValue({}, "\\"));
}

int Anchor = 0;

TEST(ModulePath, TheDirectoryOfTheModuleThatHoldsTheAddress) {
  char self[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
  ASSERT_GT(n, 0u);
  std::string expected(self, n);
  expected.erase(expected.find_last_of('\\') + 1);
  EXPECT_EQ(platform::ModuleDirectoryOf(&Anchor), expected);
}

// A folder whose name code page 1252 writes (e acute), and one it cannot (Polish letters).
const wchar_t* const kFolderNames[] = {L"\u00E9t\u00E9", L"\u0141\u00F3d\u017A"};

TEST(ModulePath, AFolderBeyondTheCodePageIsGivenInAFormThatOpens) {
  ASSERT_EQ(GetACP(), 1252u);
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  ASSERT_GT(n, 0u);
  const fs::path peer = fs::path(std::wstring(self, n)).parent_path() / VELDOR_TEST_PEER_DLL;
  const veldor::testing::TempDir dir("module-path");
  for (const wchar_t* name : kFolderNames) {
    const fs::path folder = dir.path() / name;
    fs::create_directory(folder);
    fs::copy_file(peer, folder / "peer.dll");
    const HMODULE module = LoadLibraryW((folder / "peer.dll").c_str());
    ASSERT_NE(module, nullptr) << GetLastError();
    const auto inside = reinterpret_cast<const void*>(GetProcAddress(module, "PeerTakeInterrupt"));
    const std::string found = platform::ModuleDirectoryOf(inside);
    FreeLibrary(module);
    EXPECT_EQ(found.find('?'), std::string::npos) << found;
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.back(), '\\') << found;
    EXPECT_TRUE(fs::exists(platform::PathFromText(found) / "peer.dll")) << found;
    if (name == kFolderNames[0]) {
      // What the code page writes is given as it is.
      EXPECT_TRUE(found.ends_with("\\\xE9t\xE9\\")) << found;
    }
  }
}

TEST(UserFolders, AUserNameBeyondTheCodePageGivesFoldersThatOpen) {
  const veldor::testing::TempDir dir("user-folders");
  const fs::path folder = dir.path() / kFolderNames[1];
  fs::create_directory(folder);
  std::ofstream(folder / "marker") << "here";
  struct Case {
    const wchar_t* variable;
    std::string (*read)();
  };
  for (const Case& c : {Case{L"APPDATA", &platform::UserConfigFolder},
                        Case{L"LOCALAPPDATA", &platform::UserStateFolder}}) {
    wchar_t saved[MAX_PATH * 4];
    const DWORD length = GetEnvironmentVariableW(c.variable, saved, MAX_PATH * 4);
    ASSERT_TRUE(SetEnvironmentVariableW(c.variable, folder.c_str()));
    const std::string found = c.read();
    // A folder that is not there has no short form either: nothing rather than a "?".
    ASSERT_TRUE(SetEnvironmentVariableW(c.variable, (folder / kFolderNames[1]).c_str()));
    const std::string missing = c.read();
    SetEnvironmentVariableW(c.variable, length > 0 ? saved : nullptr);

    EXPECT_TRUE(fs::exists(platform::PathFromText(found) / "marker")) << found;
    EXPECT_EQ(found.back(), '\\') << found;
    EXPECT_EQ(missing, "");
  }
}

TEST(LocaleTime, ShortDateAndTimeOfTheNamedLocale) {
  // 2024-01-31 12:00:07 UTC: the same day in every time zone of the system's, and seven seconds
  // past the minute in all of them.
  const std::time_t noon = 1706702407;
  struct Case {
    const char* locale;
    std::set<std::string> dates;  // systems differ in leading zeros
  };
  for (const Case& c : {Case{"C", {"01/31/24"}}, Case{"de_DE.UTF-8", {"31.01.2024", "31.1.2024"}},
                        Case{"no_SUCH", {"01/31/24"}}}) {
    EXPECT_EQ(c.dates.count(platform::LocalDateText(noon, c.locale)), 1u)
        << c.locale << ": " << platform::LocalDateText(noon, c.locale);
    const std::string time = platform::LocalTimeText(noon, c.locale);
    ASSERT_EQ(time.size(), 8u) << c.locale << ": " << time;
    EXPECT_EQ(time.substr(5), ":07") << c.locale;
  }
  EXPECT_FALSE(platform::LocalDateText(noon).empty());
  EXPECT_FALSE(platform::LocalTimeText(noon).empty());
}

TEST(PortNames, ComPortsAreDevicesOfTheirOwn) {
  struct Case {
    const char* name;
    const char* path;
  };
  for (const Case& c : {Case{"COM1", "\\\\.\\COM1"}, Case{"com12", "\\\\.\\com12"},
                        Case{"COM256", "\\\\.\\COM256"}, Case{"COM0", "COM0"},
                        Case{"COM", "COM"}, Case{"COM1x", "COM1x"},
                        Case{"\\\\.\\COM3", "\\\\.\\COM3"}, Case{"LPT1", "LPT1"}}) {
    EXPECT_EQ(platform::ResolvePortName(c.name), c.path) << c.name;
  }
  EXPECT_EQ(platform::HostSerialSystem().Open("COM199"), nullptr);
}

TEST(FileNames, EightBitNamesAreReadInTheSystemCodePage) {
  // E9 and 80 are e acute and the euro sign in code page 1252; the second is where the code
  // page differs from reading the bytes as Latin-1.
  ASSERT_EQ(GetACP(), 1252u);
  // In a folder of this test's own: both architectures' tests run in the one Wine prefix, whose
  // temporary folder they share.
  const veldor::testing::TempDir scratch("names");
  const std::string dir = (scratch.path() / "veldor-names-").string();
  const std::string name = dir + "\xE9\x80.txt";
  const std::filesystem::path path = platform::PathFromText(name);
  EXPECT_EQ(path.filename().wstring(), std::wstring(L"veldor-names-\u00E9\u20AC.txt"));

  std::FILE* written = platform::OpenRegularFile(path, platform::FileAccess::kWrite);
  ASSERT_NE(written, nullptr);
  std::fputs("seen", written);
  std::fclose(written);
  // The system's own 8-bit call finds the file by the same name.
  std::FILE* read = std::fopen(name.c_str(), "rb");
  ASSERT_NE(read, nullptr);
  char text[8] = {};
  EXPECT_EQ(std::fread(text, 1, sizeof text, read), 4u);
  std::fclose(read);
  EXPECT_STREQ(text, "seen");
  std::filesystem::remove(path);

  EXPECT_TRUE(platform::PathFromText("").empty());
}

TEST(FileNames, ASecondByteThatReadsAsABackslashEndsNoFolder) {
  // C:\<0x83 0x5C>\<0x95 0x5C>.txt: in code page 932 two characters of two bytes each whose
  // second byte is the backslash's, in code page 1252 four characters.
  const std::string name = "C:\\\x83\x5C\\\x95\x5C.txt";
  EXPECT_EQ(platform::FolderSeparatorPlacesIn(name, 932), (std::vector<std::size_t>{1, 2, 5}));
  EXPECT_EQ(platform::FolderSeparatorPlacesIn(name, 1252),
            (std::vector<std::size_t>{1, 2, 4, 5, 7}));
  // A lead byte at the end has no second byte to take.
  EXPECT_EQ(platform::FolderSeparatorPlacesIn("a\\\x83", 932), std::vector<std::size_t>{1});
  // The system's code page here (1252) has no double-byte characters.
  EXPECT_EQ(platform::FolderSeparatorPlaces(name), (std::vector<std::size_t>{1, 2, 4, 5, 7}));
}

}  // namespace
