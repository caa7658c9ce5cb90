// The three pages of the real program against the simulated adapter and chip: erase by file,
// by device and by range with the confirmation, erase check, verify, read out into both formats
// through the save dialog, and blowing the fuse with its question. Each checks what the chip
// holds afterwards, the status line and the log.
#include <QAbstractButton>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "batch/settings_file.h"
#include "gui_fixture.h"
#include "res/page_templates.h"

namespace veldor::frontend::gui_testing {
namespace {

constexpr std::uint16_t kFlashStart = 0xC000;
constexpr std::size_t kFlashSize = 0x4000;

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string HexByte(unsigned value) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", value & 0xFF);
  return text;
}

class PagesGuiTest : public GuiFixture {
 protected:
  // The device, a supply voltage and the image file, as the user left them last time.
  void UseImage(const std::string& contents) {
    image_ = WriteFile("app.txt", contents);
    WriteSetting(kMainSection, "LastDevice", chip());
    WriteSetting(kMainSection, "SupplyVoltage", "3.0");
    WriteSetting(kMainSection, "FileName", image_);
  }
  void FillFlash(std::uint8_t value) {
    const std::vector<std::uint8_t> bytes(kFlashSize, value);
    ASSERT_TRUE(sim().LoadChipMemory(kFlashStart, bytes));
  }
  std::uint8_t ChipByte(std::uint16_t address) {
    const std::vector<std::uint8_t> bytes = sim().ChipBytes(address, 1);
    return bytes.empty() ? 0 : bytes[0];
  }
  QAbstractButton* Button(int page, int id) { return PageControlAs<QAbstractButton>(page, id); }
  // The next save dialog: the user picks the filter, then types the full path into the name
  // field and confirms. (A file selected from the program while the name field has the focus
  // does not reach the field.)
  void SaveAs(const std::string& path, int filter_number) {
    OnNextModal([path, filter_number](QWidget& window) {
      auto* chooser = qobject_cast<QFileDialog*>(&window);
      auto* name = chooser != nullptr ? chooser->findChild<QLineEdit*>("fileNameEdit") : nullptr;
      if (name == nullptr) {
        ADD_FAILURE() << "a save dialog with a name field was expected";
        window.close();
        return;
      }
      chooser->selectNameFilter(chooser->nameFilters().value(filter_number - 1));
      name->setText(QString::fromLocal8Bit(path.c_str()));
      static_cast<QDialog*>(chooser)->accept();
    });
  }
  // The log's last line without its date and time.
  std::string LastLogLine() const {
    const std::string text = LogText();
    const std::size_t start = text.rfind("\r\n", text.size() >= 2 ? text.size() - 3 : 0);
    const std::string line = start == std::string::npos ? text : text.substr(start + 2);
    const std::size_t device = line.find(chip());
    return device == std::string::npos ? line : line.substr(device);
  }

  std::string image_;
};

TEST_F(PagesGuiTest, EraseByFileByRangeAndByDeviceAfterTheQuestion) {
  UseImage("@C100\r\n01 02 03 04\r\nq\r\n");
  FillFlash(0x00);
  OpenMainDialog();
  ChooseTab(kEraseVerifyPageIndex);

  // No: nothing is erased.
  Click(Button(kEraseVerifyPageIndex, res::kEraseByFileRadio));
  AnswerNextMessage(QMessageBox::No);
  Click(Button(kEraseVerifyPageIndex, res::kEraseButton));
  ASSERT_EQ(message_texts().size(), 1u);
  EXPECT_EQ(message_texts()[0], "Really erase flash memory?");
  EXPECT_EQ(message_icons()[0], QMessageBox::Question);
  EXPECT_EQ(ChipByte(0xC100), 0x00);

  // By file: exactly the bytes the file covers.
  AnswerNextMessage(QMessageBox::Yes);
  Click(Button(kEraseVerifyPageIndex, res::kEraseButton));
  for (std::uint16_t address = 0xC100; address < 0xC104; ++address) {
    EXPECT_EQ(ChipByte(address), 0xFF) << address;
  }
  EXPECT_EQ(ChipByte(0xC0FF), 0x00);
  EXPECT_EQ(ChipByte(0xC104), 0x00);
  EXPECT_EQ(StatusText(), "Erase successful.");
  EXPECT_EQ(LastLogLine(), chip() + " Erase by File \"" + image_ + "\" --> Ok.\r\n");

  // By range: typing the range selects it.
  TypeInto(PageControl(kEraseVerifyPageIndex, res::kEraseRangeStart), "0xD000");
  TypeInto(PageControl(kEraseVerifyPageIndex, res::kEraseRangeLength), "0x20");
  EXPECT_TRUE(Button(kEraseVerifyPageIndex, res::kEraseByRangeRadio)->isChecked());
  AnswerNextMessage(QMessageBox::Yes);
  Click(Button(kEraseVerifyPageIndex, res::kEraseButton));
  EXPECT_EQ(ChipByte(0xCFFF), 0x00);
  EXPECT_EQ(ChipByte(0xD000), 0xFF);
  EXPECT_EQ(ChipByte(0xD01F), 0xFF);
  EXPECT_EQ(ChipByte(0xD020), 0x00);
  EXPECT_EQ(StatusText(), "Erase successful.");
  EXPECT_EQ(LastLogLine(), chip() + " Erase by Range (Start: 0xD000, Length: 0x0020) --> Ok.\r\n");

  // By device: the whole flash.
  Click(Button(kEraseVerifyPageIndex, res::kEraseByDeviceRadio));
  AnswerNextMessage(QMessageBox::Yes);
  Click(Button(kEraseVerifyPageIndex, res::kEraseButton));
  const std::vector<std::uint8_t> flash = sim().ChipBytes(kFlashStart, kFlashSize);
  EXPECT_EQ(flash, std::vector<std::uint8_t>(kFlashSize, 0xFF));
  EXPECT_EQ(StatusText(), "Erase successful.");
  EXPECT_EQ(LastLogLine(), chip() + " Erase by Device --> Ok.\r\n");

  EXPECT_EQ(message_texts().size(), 4u);
  EXPECT_TRUE(CloseMainDialog());
  // The choice and the range went back into the settings file.
  EXPECT_EQ(ReadSetting(kMainSection, "EraseBy"), "2");
  EXPECT_EQ(ReadSetting(kMainSection, "EraseStart"), "0xD000");
  EXPECT_EQ(ReadSetting(kMainSection, "EraseLength"), "0x0020");
}

TEST_F(PagesGuiTest, EraseCheckAndVerifyReportWhatTheChipHolds) {
  UseImage("@C100\r\n01 02 03 04\r\nq\r\n");
  const std::vector<std::uint8_t> image = {0x01, 0x02, 0x03, 0x04};
  ASSERT_TRUE(sim().LoadChipMemory(0xC100, image));
  OpenMainDialog();
  ChooseTab(kEraseVerifyPageIndex);

  Click(Button(kEraseVerifyPageIndex, res::kEraseByFileRadio));
  Click(Button(kEraseVerifyPageIndex, res::kVerifyButton));
  EXPECT_EQ(StatusText(), "Verify successful.");
  EXPECT_EQ(LastLogLine(), chip() + " Verify File \"" + image_ + "\" --> Ok.\r\n");

  TypeInto(PageControl(kEraseVerifyPageIndex, res::kEraseRangeStart), "0xC200");
  TypeInto(PageControl(kEraseVerifyPageIndex, res::kEraseRangeLength), "0x100");
  Click(Button(kEraseVerifyPageIndex, res::kEraseCheckButton));
  EXPECT_EQ(StatusText(), "Erase check successful.");
  EXPECT_EQ(LastLogLine(),
            chip() + " Erase Check by Range (Start: 0xC200, Length: 0x0100) --> Ok.\r\n");
  EXPECT_TRUE(message_texts().empty());

  // A range that holds the image is not erased: the first word that is not is reported.
  TypeInto(PageControl(kEraseVerifyPageIndex, res::kEraseRangeStart), "0xC0F0");
  AnswerNextMessage();
  Click(Button(kEraseVerifyPageIndex, res::kEraseCheckButton));
  ASSERT_EQ(message_texts().size(), 1u);
  EXPECT_EQ(message_texts()[0], "Erase check error at target address 0xC100!");
  EXPECT_EQ(message_icons()[0], QMessageBox::Critical);
  EXPECT_EQ(StatusText(), "Erase check error at target address 0xC100!");

  // A byte changed on the chip: the verify by file finds its word.
  const std::vector<std::uint8_t> changed = {0x33};
  ASSERT_TRUE(sim().LoadChipMemory(0xC103, changed));
  Click(Button(kEraseVerifyPageIndex, res::kEraseByFileRadio));
  AnswerNextMessage();
  Click(Button(kEraseVerifyPageIndex, res::kVerifyButton));
  ASSERT_EQ(message_texts().size(), 2u);
  EXPECT_EQ(message_texts()[1], "Verification error at target address 0xC102!");
  EXPECT_EQ(StatusText(), "Verification error at target address 0xC102!");
  // Neither run changed the chip.
  EXPECT_EQ(sim().ChipBytes(0xC100, 4), (std::vector<std::uint8_t>{0x01, 0x02, 0x03, 0x33}));
  EXPECT_TRUE(CloseMainDialog());
}

TEST_F(PagesGuiTest, ReadOutIntoBothFormatsThroughTheSaveDialog) {
  UseImage("@C100\r\n01 02 03 04\r\nq\r\n");
  std::vector<std::uint8_t> bytes(0x20);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0x10 + i);
  ASSERT_TRUE(sim().LoadChipMemory(kFlashStart, bytes));
  OpenMainDialog();
  ChooseTab(kReadOutPageIndex);
  TypeInto(PageControl(kReadOutPageIndex, res::kReadOutRangeStart), "0xC000");
  TypeInto(PageControl(kReadOutPageIndex, res::kReadOutRangeLength), "0x20");
  EXPECT_TRUE(Button(kReadOutPageIndex, res::kReadOutByRangeRadio)->isChecked());

  // QX-Text: 16 bytes a line; Intel-Hex: the 32 bytes in one data record.
  std::string qx_text = "@C000\r\n";
  std::string record = ":20C00000";
  unsigned sum = 0x20 + 0xC0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    qx_text += HexByte(bytes[i]) + (i % 16 == 15 ? "\r\n" : " ");
    record += HexByte(bytes[i]);
    sum += bytes[i];
  }
  qx_text += "q\r\n";
  const std::string intel_hex = record + HexByte(0x100 - (sum & 0xFF)) + "\r\n:00000001FF\r\n";

  // The format is the filter's, whatever the name ends in; a name without an extension keeps
  // none.
  const struct {
    const char* file;
    int filter;
    const std::string& contents;
  } cases[] = {
      {"dump.txt", 1, qx_text},
      {"dump.hex", 2, intel_hex},
      {"hex-named.txt", 2, intel_hex},
      {"plain", 1, qx_text},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    SaveAs(folder() + c.file, c.filter);
    Click(Button(kReadOutPageIndex, res::kReadOutButton));
    EXPECT_EQ(ReadWholeFile(folder() + c.file), c.contents);
    EXPECT_EQ(StatusText(), "Readout successful.");
    EXPECT_EQ(LastLogLine(), chip() +
                                 " Read Out by Range (Start: 0xC000, Length: 0x0020) into File \"" +
                                 folder() + c.file + "\" --> Ok.\r\n");
  }
  EXPECT_FALSE(std::filesystem::exists(folder() + "plain.txt"));
  EXPECT_FALSE(std::filesystem::exists(folder() + "plain.hex"));

  // Cancelled: nothing runs, so nothing is logged.
  const std::string log_before = LogText();
  CancelNextFileDialog();
  Click(Button(kReadOutPageIndex, res::kReadOutButton));
  EXPECT_EQ(LogText(), log_before);
  EXPECT_TRUE(message_texts().empty());
  EXPECT_TRUE(CloseMainDialog());
  EXPECT_EQ(ReadSetting(kMainSection, "ReadOut"), "2");
  EXPECT_EQ(ReadSetting(kMainSection, "ReadOutStart"), "0xC000");
}

TEST_F(PagesGuiTest, BlowFuseOnlyAfterYes) {
  UseImage("@C100\r\n01 02 03 04\r\nq\r\n");
  OpenMainDialog();
  ChooseTab(kProgramPageIndex);

  AnswerNextMessage(QMessageBox::No);
  Click(Button(kProgramPageIndex, res::kBlowFuseButton));
  ASSERT_EQ(message_texts().size(), 1u);
  EXPECT_EQ(message_texts()[0], "The fuse will be blown. Are you really sure?");
  EXPECT_EQ(message_icons()[0], QMessageBox::Question);
  EXPECT_FALSE(sim().FuseBlown());

  AnswerNextMessage(QMessageBox::Yes);
  Click(Button(kProgramPageIndex, res::kBlowFuseButton));
  EXPECT_TRUE(sim().FuseBlown());
  EXPECT_EQ(StatusText(), "Blow fuse successful.");
  EXPECT_EQ(LastLogLine(), chip() + " Blow Fuse --> Ok.\r\n");
  EXPECT_EQ(message_texts().size(), 2u);
  EXPECT_TRUE(CloseMainDialog());
}

}  // namespace
}  // namespace veldor::frontend::gui_testing
