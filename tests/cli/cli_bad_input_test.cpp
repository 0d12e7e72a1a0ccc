// Malformed command lines and unusable files: each ends with exit 2 and a message that names the
// problem, never with a crash, a hang or a session.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cli_files.h"
#include "cli_process.h"

namespace dorvel::test {
namespace {

using Args = std::vector<std::string>;

// One refused command line: a test name, a builder that makes its arguments in a fresh scratch
// folder, and a piece of stderr to look for.
struct BadInput {
    const char* name;
    std::function<Args(const Scratch&)> args;
    const char* message;  // a part of what stderr must say
};

// Builds program --chip CHIP --file FILE, followed by the extra options in the order given.
Args Program(const std::string& chip, const std::string& file, const Args& more) {
    Args args{"program", "--chip", chip, "--file", file};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// A program command for a small 32-bit chip with one option changed or added.
std::function<Args(const Scratch&)> Bin32With(Args more) {
    // The extra options are captured by value, so each case keeps its own list after Bin32With
    // returns.
    return [more](const Scratch& dir) { return Program("KR32M7x", Bin32Bit(dir), more); };
}

std::function<Args(const Scratch&)> FileOf(const char* name, std::string content,
                                           const char* chip = "KR32M7x") {
    // The file is written into the scratch folder only when the case runs, and --simulate keeps
    // hardware out of it.
    return
        [=](const Scratch& dir) { return Program(chip, dir.Write(name, content), {"--simulate"}); };
}

// A program command whose --file is a name that `make` turns into something other than a file.
std::function<Args(const Scratch&)> NamedAs(const char* name,
                                            std::function<void(const std::string&)> make,
                                            const char* chip = "KR32M7x") {
    return [=](const Scratch& dir) {
        // make creates the odd object at the path before the command is built, and that same path
        // is passed as --file.
        make(dir.Path(name));
        return Program(chip, dir.Path(name), {"--simulate"});
    };
}

// The first half of a 32-bit firmware's HEX text: cut after a whole line, or in a record.
std::string HalfOfAHex(bool insideARecord) {
    const std::string hex = IntelHex({{0, Pattern(0x400, 4)}});
    // The cut falls after the first newline at or past the middle of the text, and +1 keeps that
    // newline, so the half ends on a whole line.
    size_t cut = hex.find('\n', hex.size() / 2) + 1;
    // Twenty characters past a line's end land inside the next record; a cut at 300 returns 320
    // characters.
    return hex.substr(0, insideARecord ? cut + 20 : cut);
}

class BadInputs : public testing::TestWithParam<BadInput> {};

TEST_P(BadInputs, EndWithExitTwoAndAMessage) {
    Scratch dir;
    const ProcessRun run = RunCli(GetParam().args(dir));
    // ASSERT stops the case when the process did not exit, since its code and output would then
    // mean nothing.
    ASSERT_TRUE(run.Exited()) << Describe(run);
    EXPECT_EQ(run.exitCode, 2) << Describe(run);
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << Describe(run);
    // Any Programming text in stderr would show that a session began despite the bad input.
    EXPECT_EQ(run.err.find("Programming"), std::string::npos) << "a session ran\n" << run.err;
}

// Five thousand characters, far beyond any chip name, to check that an overlong name is refused
// like any unknown one.
const std::string kLongName(5000, 'K');

INSTANTIATE_TEST_SUITE_P(
    Cli, BadInputs,
    testing::Values(
        // The command line itself.
        BadInput{"NoCommand", [](const Scratch&) { return Args{}; }, "subcommand"},
        BadInput{"UnknownCommand", [](const Scratch&) { return Args{"flash"}; }, "subcommand"},
        BadInput{"ProgramWithoutChip",
                 [](const Scratch& dir) {
                     // The file is valid and only the chip is missing, so the message can only
                     // name --chip.
                     return Args{"program", "--file", Bin32Bit(dir)};
                 },
                 "--chip"},
        BadInput{"ProgramWithoutFile",
                 [](const Scratch&) {
                     // The chip is known and only the file is missing.
                     return Args{"program", "--chip", "KR32M7x"};
                 },
                 "--file"},
        BadInput{"UnknownOption", Bin32With({"--simulate", "--speed", "9"}), "--speed"},
        BadInput{"EmptyChipName",
                 [](const Scratch& dir) { return Program("", Bin32Bit(dir), {"--simulate"}); },
                 "Unknown chip name"},
        BadInput{
            "VeryLongChipName",
            [](const Scratch& dir) { return Program(kLongName, Bin32Bit(dir), {"--simulate"}); },
            "Unknown chip name"},
        BadInput{"ChipNameNotUtf8",
                 [](const Scratch& dir) {
                     // Bytes 0xFF and 0xFE never occur in valid UTF-8; the name must still be
                     // refused as unknown.
                     return Program("KR32\xff\xfe", Bin32Bit(dir), {"--simulate"});
                 },
                 "Unknown chip name"},
        // Passwords: the window's boxes, and more digits than the box can hold.
        BadInput{"EmptyPassword", Bin32With({"--simulate", "--password", ""}),
                 "Password should be entered!!"},
        BadInput{"PasswordWithALetter", Bin32With({"--simulate", "--password", "1234567a"}),
                 "Only 0 ~ 9 can be filled!!"},
        BadInput{"NineDigitPassword", Bin32With({"--simulate", "--password", "123456789"}), "8"},
        BadInput{"CodeSecurityOutOfRange", Bin32With({"--simulate", "--code-security", "4"}),
                 "--code-security"},
        BadInput{"CodeSecurityNotANumber", Bin32With({"--simulate", "--code-security", "x"}),
                 "--code-security"},
        // IDs and the switch report.
        BadInput{"VidNotHex", Bin32With({"--simulate", "--vid", "2E7G"}), "--vid"},
        BadInput{"PidTooLong", Bin32With({"--simulate", "--pid", "94230"}), "--pid"},
        BadInput{"SwitchReportNotHex", Bin32With({"--simulate", "--check-cmd", "AA55A55AFF0033CG"}),
                 "--check-cmd"},
        BadInput{"SwitchReportTooShort", Bin32With({"--simulate", "--check-cmd", "AA55"}),
                 "--check-cmd"},
        // The device choice.
        BadInput{"DeviceIndexNotFound", Bin32With({"--simulate=devices=2", "--device", "2"}),
                 "--device 2"},
        BadInput{"DeviceInstanceNotFound",
                 Bin32With({"--simulate=devices=2", "--device", "9-9:1.0"}), "9-9:1.0"},
        BadInput{"DeviceAndAll", Bin32With({"--simulate", "--device", "0", "--all"}), "--all"},
        BadInput{"DeviceTwice",
                 Bin32With({"--simulate=devices=2", "--device", "1", "--device", "1"}),
                 "names sim-1.2:1.0 again"},
        BadInput{"DeviceByIndexAndInstance",
                 Bin32With({"--simulate=devices=2", "--device", "0", "--device", "sim-1.1:1.0"}),
                 "again"},
        BadInput{"JobsZero", Bin32With({"--simulate=devices=2", "--all", "--jobs", "0"}), "--jobs"},
        BadInput{"WaitBootLoaderNegative", Bin32With({"--simulate", "--wait-bootloader", "-1"}),
                 "--wait-bootloader"},
        BadInput{"WaitBootLoaderNotANumber", Bin32With({"--simulate", "--wait-bootloader", "soon"}),
                 "--wait-bootloader"},
        // The simulator's SETTINGS.
        BadInput{"SettingsUnknownKey", Bin32With({"--simulate=speed=9"}), "speed"},
        BadInput{"SettingsNoDevices", Bin32With({"--simulate=devices=0"}), "devices"},
        BadInput{"SettingsBadFaultTarget", Bin32With({"--simulate=fail-send=block@0"}),
                 "fail-send"},
        BadInput{"SettingTheChipLacks",
                 [](const Scratch&) {
                     // The 8-bit sample is given a simulator security setting, and the message
                     // must name the setting its chip lacks.
                     return Program("KR8M454", Kr8Sample(), {"--simulate=security=5A5A"});
                 },
                 "security"},
        // Files that cannot be loaded.
        BadInput{"FileIsAFolder",
                 [](const Scratch& dir) {
                     // Writing a file inside folder.hex makes folder.hex a folder, so --file
                     // points at a directory.
                     dir.Write("folder.hex/inside.hex", ":00000001FF\r\n");
                     return Program("KR32M7x", dir.Path("folder.hex"), {"--simulate"});
                 },
                 "it is a folder"},
        BadInput{"EmptyBin", FileOf("empty.bin", ""), "not loaded"},
        BadInput{"HexChecksumWrong", FileOf("bad.hex", ":0400000001020304F3\r\n:00000001FF\r\n"),
                 "not loaded"},
        BadInput{"HexNotHexAtAll", FileOf("text.hex", "hello\r\nworld\r\n"), "not loaded"},
        BadInput{"HexRecordBeyondTheBuffer",
                 FileOf("far.hex", ":020000040004F6\r\n:0400000001020304F2\r\n:00000001FF\r\n"),
                 "not loaded"},
        BadInput{"UpperCaseExtension", FileOf("FW.HEX", ":00000001FF\r\n"), "not loaded"},
        BadInput{"BinTooLarge", FileOf("big.bin", std::string(0x40001, '\x5a')), "not loaded"},
        BadInput{"Kr8ShorterThanItsHeader", FileOf("short.KR8", "KR8M454", "KR8M454"),
                 "not loaded"},
        BadInput{"Kr8ForAnotherChip",
                 [](const Scratch&) { return Program("KR8M896", Kr8Sample(), {"--simulate"}); },
                 "not loaded"},
        BadInput{"RollingWithoutCompanionIni", Bin32With({"--simulate", "--rolling"}),
                 "Rolling Code"},
        BadInput{"TraceIntoAMissingFolder",
                 [](const Scratch& dir) {
                     // The trace path sits under folders that were never made, so the trace must
                     // fail before any session starts.
                     return Program("KR32M7x", Bin32Bit(dir),
                                    {"--simulate", "--trace", dir.Path("no/such/folder/t")});
                 },
                 "trace"},
        // A --file that is no file: refused at once, saying what it is, never read or waited on.
        BadInput{
            "FileIsAFifo",
            NamedAs("fw.hex",
                    [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }),
            "it is a FIFO"},
        BadInput{
            "BinFileIsAFifo",
            NamedAs("fw.bin",
                    [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }),
            "it is a FIFO"},
        BadInput{"Kr8FileIsAFifo",
                 NamedAs(
                     "fw.KR8",
                     [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); },
                     "KR8M454"),
                 "it is a FIFO"},
        BadInput{"FileIsTheZeroDevice",
                 NamedAs("zero.hex",
                         [](const std::string& path) {
                             // A link to /dev/zero could be read without end; the loader must see
                             // that it is a device and refuse without reading.
                             std::filesystem::create_symlink("/dev/zero", path);
                         }),
                 "it is a device"},
        BadInput{"FileIsADanglingLink",
                 NamedAs("fw.hex",
                         [](const std::string& path) {
                             // The link points at a name that is never created.
                             std::filesystem::create_symlink(path + ".gone", path);
                         }),
                 "symbolic link to nothing"},
        BadInput{"FileIsALinkLoop",
                 NamedAs("fw.hex",
                         [](const std::string& path) {
                             std::filesystem::create_symlink(path + ".2", path);
                             // The two links point at each other, so resolving either one loops.
                             std::filesystem::create_symlink(path, path + ".2");
                         }),
                 "loop"},
        // A HEX file cut short, as a copy still under way leaves it: the part that arrived would
        // program and verify as if it were the firmware.
        BadInput{"HexWithoutEndRecord", FileOf("cut.hex", HalfOfAHex(false)), "looks incomplete"},
        BadInput{"HexCutInsideARecord", FileOf("cut.hex", HalfOfAHex(true)), "looks incomplete"},
        // The other commands.
        BadInput{"ImageUnknownChip",
                 [](const Scratch& dir) {
                     // The image command uses the same chip check, and KR99 is not a known chip.
                     return Args{"image",       "--chip", "KR99",           "--file",
                                 Bin32Bit(dir), "--out",  dir.Path("x.bin")};
                 },
                 "Unknown chip name"},
        BadInput{"ImageOutIntoAMissingFolder",
                 [](const Scratch& dir) {
                     // The output's parent folders do not exist, and stderr must quote the path.
                     return Args{"image",
                                 "--chip",
                                 "KR32M7x",
                                 "--file",
                                 Bin32Bit(dir),
                                 "--out",
                                 dir.Path("no/such/x.bin")};
                 },
                 "no/such/x.bin"},
        BadInput{"RecordsFromYesterday",
                 [](const Scratch& dir) {
                     // A word instead of a date; the message names the format expected.
                     return Args{"records", "--db", dir.Path("r.db"), "--from", "yesterday"};
                 },
                 "ISO 8601"},
        BadInput{"RecordsToADayThatDoesNotExist",
                 [](const Scratch& dir) {
                     // February has no 30th day, so a well-formed date is still refused and quoted
                     // back.
                     return Args{"records", "--db", dir.Path("r.db"), "--to", "2026-02-30"};
                 },
                 "--to: \"2026-02-30\""},
        BadInput{"ListVidWithoutPid",
                 [](const Scratch&) {
                     // --vid alone is refused, and the message names the missing --pid.
                     return Args{"list", "--vid", "2E7B", "--simulate"};
                 },
                 "--pid"},
        BadInput{
            "ListVidNotHex",
            [](const Scratch&) { return Args{"list", "--vid", "zz", "--pid", "1", "--simulate"}; },
            "--vid"},
        BadInput{"PackShortPassword",
                 [](const Scratch& dir) {
                     // Seven digits, one short of eight, and the message must name 8.
                     return Args{"pack",    "--gui",      CliPath(),     "--chip",
                                 "KR32M7x", "--firmware", Bin32Bit(dir), "--password",
                                 "1234567", "--out",      dir.Path("p")};
                 },
                 "8"},
        BadInput{"PackUnknownChip",
                 [](const Scratch& dir) {
                     // KR32 is only a prefix of the known chip name KR32M7x.
                     return Args{"pack",       "--gui",       CliPath(), "--chip",     "KR32",
                                 "--firmware", Bin32Bit(dir), "--out",   dir.Path("p")};
                 },
                 "KR32"},
        BadInput{"PackMissingProgram",
                 [](const Scratch& dir) {
                     // --gui names a file the scratch folder never holds.
                     return Args{"pack",        "--gui",   dir.Path("absent"),
                                 "--chip",      "KR32M7x", "--firmware",
                                 Bin32Bit(dir), "--out",   dir.Path("p")};
                 },
                 "absent"},
        BadInput{"PackSettingsWithoutUiSettings",
                 [](const Scratch& dir) {
                     // The settings folder exists but holds only a readme, so UISettings.ini is
                     // missing.
                     dir.Write("settings/readme.txt", "");
                     return Args{"pack",        "--gui",      CliPath(),
                                 "--chip",      "KR32M7x",    "--firmware",
                                 Bin32Bit(dir), "--settings", dir.Path("settings"),
                                 "--out",       dir.Path("p")};
                 },
                 "UISettings.ini"}),
    CaseName());

}  // namespace
}  // namespace dorvel::test
