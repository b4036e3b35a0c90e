// The option tables: one entry parses an option and describes it, so the help and the manual
// page list exactly what the programs take. Parsing of the command-line tool's and the device
// simulator's options, and the graphical program's own.

#include "platform/OptionTable.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/CliOptions.h"
#include "session/GuiCommandLine.h"
#include "sim/DevSimOptions.h"

namespace quorvane {
namespace {

// Two entries cover both kinds of option. --log has a valueName and so takes a value, while
// --verbose has none and is a flag with the short form -v. The last field is the key the cases
// below expect back, 1 for --log and 2 for --verbose.
constexpr OptionSpec kSample[] = {
    {"--log", nullptr, "FILE", 0, "where to log", nullptr, 1},
    {"--verbose", "-v", nullptr, 0, "say more", nullptr, 2},
};

// One argument list and what TakeOption must make of its first element. The key, value and next
// fields are compared only when error is None, so the refused rows fill them with 0 and an empty
// string.
struct TakeCase {
    const char* name;
    std::vector<std::string> args;
    OptionError error;
    int key;
    std::string value;
    size_t next;  // index after the option
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of TakeCase. Without it a failure would print the parameter as raw bytes instead of its name.
void PrintTo(const TakeCase& c, std::ostream* os) {
    *os << c.name;
}

class TakeOptionTest : public ::testing::TestWithParam<TakeCase> {};

TEST_P(TakeOptionTest, ReadsEveryWayOfWritingAnOption) {
    const TakeCase& c = GetParam();
    size_t i = 0;
    TakenOption taken;
    EXPECT_EQ(TakeOption(kSample, c.args, &i, &taken), c.error);
    if (c.error == OptionError::None) {
        // Asserted rather than expected, because the next line dereferences the pointer.
        ASSERT_NE(taken.spec, nullptr);
        EXPECT_EQ(taken.spec->key, c.key);
        EXPECT_EQ(taken.value, c.value);
        // On success TakeOption leaves i on the last argument it used, so that a caller's loop
        // increment moves to the next one. For --log a.txt x it ends at 1 and next is 2; for
        // --log=a.txt x it stays at 0 and next is 1.
        EXPECT_EQ(i + 1, c.next);
    }
}

// The rows fix the edges of the syntax: a joined value starts after the first equals sign, so
// --log=a=b gives a=b, and --log= is an empty value, not a missing one. A separate value is taken
// even when it looks like an option. An abbreviation such as --lo is refused, and so is a value
// joined to a short form. Each name becomes part of a test name, so it must be unique and hold no
// blanks or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Forms, TakeOptionTest,
    ::testing::Values(
        TakeCase{"SeparateValue", {"--log", "a.txt", "x"}, OptionError::None, 1, "a.txt", 2},
        TakeCase{"JoinedValue", {"--log=a.txt", "x"}, OptionError::None, 1, "a.txt", 1},
        TakeCase{"JoinedValueWithEquals", {"--log=a=b"}, OptionError::None, 1, "a=b", 1},
        TakeCase{"JoinedEmptyValue", {"--log="}, OptionError::None, 1, "", 1},
        TakeCase{"ValueThatLooksLikeAnOption",
                 {"--log", "--verbose"},
                 OptionError::None,
                 1,
                 "--verbose",
                 2},
        TakeCase{"Flag", {"--verbose", "x"}, OptionError::None, 2, "", 1},
        TakeCase{"ShortFlag", {"-v"}, OptionError::None, 2, "", 1},
        TakeCase{"MissingValue", {"--log"}, OptionError::NeedsValue, 0, "", 0},
        TakeCase{"FlagWithValue", {"--verbose=1"}, OptionError::TakesNoValue, 0, "", 0},
        TakeCase{"Unknown", {"--lo"}, OptionError::Unknown, 0, "", 0},
        TakeCase{"ShortFormIsNoPrefix", {"-v=1"}, OptionError::Unknown, 0, "", 0}),
    [](const ::testing::TestParamInfo<TakeCase>& entry) { return std::string(entry.param.name); });

// text with every run of blanks and line ends as one blank, so that wrapping does not matter.
std::string Flat(const std::string& text) {
    // A blank is added only after a character that is not one, so leading blanks vanish and a run
    // shrinks to one; a blank at the end stays. Two blanks, a, blank, line end, b, line end
    // becomes "a b " with one trailing blank.
    std::string flat;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\n';
        if (!blank || (!flat.empty() && flat.back() != ' ')) {
            flat += blank ? ' ' : c;
        }
    }
    return flat;
}

// Every option of a table, in the help of the command it belongs to and in the manual page.
void ExpectDocumented(const ProgramDoc& doc) {
    const std::string man = FormatManPage(doc, "1.2.3");
    for (const OptionSpec& option : doc.options) {
        // Stays null for an option whose commands mask is 0, and FormatHelp then gives the general
        // help. For an option shared by several commands the last match wins, so only that
        // command's help is searched for it.
        const CommandSpec* owner = nullptr;
        for (const CommandSpec& command : doc.commands) {
            if ((option.commands & command.bit) != 0) {
                owner = &command;
            }
        }
        const std::string help = Flat(FormatHelp(doc, owner));
        // Builds the option as the help prints it, for example --log FILE, or -v, --verbose once
        // the lead with the short form is put in front.
        std::string term = option.name;
        if (option.valueName != nullptr) {
            term += std::string(" ") + option.valueName;
        }
        const std::string lead =
            option.shortName != nullptr ? std::string(option.shortName) + ", " : std::string();
        // The blanks on both sides make this a match of the whole term: without the trailing one,
        // --log would also be found inside --log-dir. Flattening the help first turns a line end
        // after the term into the blank looked for.
        EXPECT_NE(help.find(" " + lead + term + " "), std::string::npos)
            << doc.program << " " << term;
        // The description is flattened like the help, since it may be wrapped at any blank.
        EXPECT_NE(help.find(Flat(option.description)), std::string::npos)
            << doc.program << " " << term;
        if (option.defaultText != nullptr) {
            EXPECT_NE(help.find(Flat(std::string("(default: ") + option.defaultText + ")")),
                      std::string::npos)
                << doc.program << " " << term;
        }
        // The manual page writes each hyphen as a backslash and a hyphen, so --log is searched for
        // as \-\-log. The short form in the lead is escaped the same way.
        std::string roffName;
        for (char c : lead + option.name) {
            roffName += c == '-' ? std::string("\\-") : std::string(1, c);
        }
        // What follows the name is part of the match: the italic font switch when a value comes
        // next, the line end for a flag. A longer name with the same beginning therefore cannot
        // satisfy it.
        EXPECT_NE(man.find(".B " + roffName + (option.valueName != nullptr ? " \\fI" : "\n")),
                  std::string::npos)
            << doc.program << " " << term;
    }
    for (const DocEntry& entry : doc.environment) {
        EXPECT_NE(FormatHelp(doc, nullptr).find(entry.term), std::string::npos) << entry.term;
    }
    // Exit codes are looked up in the manual page, each as a bold line of its own, whereas the
    // environment entries above are looked up in the general help.
    for (const DocEntry& entry : doc.exitCodes) {
        EXPECT_NE(man.find(std::string(".B ") + entry.term + "\n"), std::string::npos)
            << entry.term;
    }
    // Every line of the help fits a terminal of 80 columns, in every command's help.
    std::vector<const CommandSpec*> helps{nullptr};
    for (const CommandSpec& command : doc.commands) {
        helps.push_back(&command);
    }
    // The list begins with a null pointer, which stands for the general help, so that text is
    // measured along with the help of each command.
    for (const CommandSpec* command : helps) {
        std::istringstream lines(FormatHelp(doc, command));
        for (std::string line; std::getline(lines, line);) {
            // The limit of 79 leaves the last column free. size() counts bytes, so a character
            // outside ASCII would count more than once.
            EXPECT_LE(line.size(), 79u) << doc.program << ": " << line;
        }
    }
}

// The check walks the tables themselves, so an option added to one of these three programs is
// covered without a change here.
TEST(ProgramDocTest, HelpAndManualPageListEveryOptionOfTheTable) {
    ExpectDocumented(CliProgramDoc());
    ExpectDocumented(DevSimProgramDoc());
    ExpectDocumented(GuiProgramDoc());
}

TEST(ProgramDocTest, CommandHelpShowsItsOwnOptionsAndTheCommonOnes) {
    const ProgramDoc& doc = CliProgramDoc();
    const CommandSpec* run = nullptr;
    for (const CommandSpec& command : doc.commands) {
        // Keeps the pointer found so far when the name differs, so run stays null if the table has
        // no such command, and the assertion below stops the test before it is used.
        run = std::string(command.name) == "run" ? &command : run;
    }
    ASSERT_NE(run, nullptr);
    const std::string help = FormatHelp(doc, run);
    // rfind with position 0 can only match at the very start, so this tests that the help begins
    // with the usage line; any other start gives npos.
    EXPECT_EQ(help.rfind("Usage:\n  quorvane-cli [OPTION]... run WORKSHEET.uws", 0), 0u) << help;
    EXPECT_NE(help.find("  --wizard"), std::string::npos);
    EXPECT_NE(help.find("  --log-dir DIR"), std::string::npos);
    EXPECT_EQ(help.find("  --baud"), std::string::npos) << "search's option is not run's";
    EXPECT_NE(help.find("QUORVANE_LOCAL_ADDRESS"), std::string::npos);
    EXPECT_NE(help.find("\n  64 "), std::string::npos);
}

TEST(ProgramDocTest, ManualPageEscapesWhatRoffWouldTakeAsControls) {
    // The description holds a backslash and a line that begins with a dot, and the text after the
    // summary below begins with a quote. These are the characters roff would act on instead of
    // printing.
    constexpr OptionSpec options[] = {
        {"--path", nullptr, "DIR", 0, "a\\b and\n.dot at a line's start", nullptr, 0}};
    const ProgramDoc doc{"tool", "does things", "'quoted at the start", "", {}, options, {}, {}};
    const std::string man = FormatManPage(doc, "1.0");
    // A backslash has to come out as \e, and a dot or quote at the start of a line gets \& in
    // front, which prints nothing but keeps roff from reading a request.
    EXPECT_NE(man.find("a\\eb and\n\\&.dot"), std::string::npos) << man;
    EXPECT_NE(man.find("\n\\&'quoted"), std::string::npos) << man;
    EXPECT_NE(man.find(".B \\-\\-path \\fIDIR\\fR"), std::string::npos) << man;
}

// check must be one of the strings compared in the test body. Any other text, like the empty one
// of the version rows, leaves only the command compared.
struct CliCase {
    const char* name;
    std::vector<std::string> args;
    CliCommand command;
    std::string check;  // which field the case is about
};

void PrintTo(const CliCase& c, std::ostream* os) {
    *os << c.name;
}

class CliParseTest : public ::testing::TestWithParam<CliCase> {};

TEST_P(CliParseTest, NewOptionsReachTheirFields) {
    const CliCase& c = GetParam();
    CliOptions options;
    std::string error;
    ASSERT_TRUE(ParseCliOptions(c.args, &options, &error)) << error;
    EXPECT_EQ(options.command, c.command);
    if (c.check == "trace") {
        EXPECT_EQ(options.traceFile, "/tmp/frames.txt");
    } else if (c.check == "quiet") {
        EXPECT_TRUE(options.quiet);
    } else if (c.check == "verbose") {
        EXPECT_TRUE(options.verbose);
    } else if (c.check == "help-run") {
        // The pointer is dereferenced next, so a null one has to end the test here.
        ASSERT_NE(options.helpCommand, nullptr);
        EXPECT_STREQ(options.helpCommand->name, "run");
    } else if (c.check == "help-all") {
        EXPECT_EQ(options.helpCommand, nullptr);
    }
}

// Options are tried before and after the command. The place of --help matters: run --help and help
// run select the help of run, while --help run gives the general help and leaves helpCommand null.
INSTANTIATE_TEST_SUITE_P(
    Options, CliParseTest,
    ::testing::Values(
        CliCase{
            "TraceSeparate", {"--trace", "/tmp/frames.txt", "ports"}, CliCommand::Ports, "trace"},
        CliCase{"TraceJoinedAfterCommand",
                {"search", "--trace=/tmp/frames.txt"},
                CliCommand::Search,
                "trace"},
        CliCase{"Quiet", {"run", "a.uws", "--quiet"}, CliCommand::Run, "quiet"},
        CliCase{"QuietShort", {"-q", "test", "a.ufd"}, CliCommand::Test, "quiet"},
        CliCase{"PortsVerbose", {"ports", "--verbose"}, CliCommand::Ports, "verbose"},
        CliCase{"Version", {"--version"}, CliCommand::Version, ""},
        CliCase{"VersionAfterCommand", {"search", "--version"}, CliCommand::Version, ""},
        CliCase{"CommandHelp", {"run", "--help"}, CliCommand::Help, "help-run"},
        CliCase{"HelpCommand", {"help", "run"}, CliCommand::Help, "help-run"},
        CliCase{"HelpBeforeCommand", {"--help", "run"}, CliCommand::Help, "help-all"}),
    [](const ::testing::TestParamInfo<CliCase>& entry) { return std::string(entry.param.name); });

// A plain TEST without a parameter, registered apart from the instantiated cases above. The three
// refusals differ: an option of another command, a command's option written before the command,
// and a missing value. The same error string is reused, so each call must replace the message left
// by the one before.
TEST(CliParseTest, VerboseBelongsToPortsOnly) {
    CliOptions options;
    std::string error;
    EXPECT_FALSE(ParseCliOptions({"search", "--verbose"}, &options, &error));
    EXPECT_EQ(error, "quorvane-cli: option --verbose does not belong to the search command");
    EXPECT_FALSE(ParseCliOptions({"--verbose", "ports"}, &options, &error));
    EXPECT_EQ(error, "quorvane-cli: option --verbose must follow the command");
    EXPECT_FALSE(ParseCliOptions({"ports", "--trace"}, &options, &error));
    EXPECT_EQ(error, "quorvane-cli: option --trace needs a value");
}

// Parse keeps what it does not know, such as -p, in rest. The -- stays there too, and the --help
// behind it is passed on as a plain argument instead of setting help.
TEST(GuiCommandLineTest, OwnOptionsAreTakenOutAndTheRestKeptInOrder) {
    const GuiCommandLine line =
        GuiCommandLine::Parse({"--from-desktop", "-p", "a.uws", "--", "--help"});
    EXPECT_TRUE(line.fromDesktop);
    EXPECT_FALSE(line.help) << "after -- it is a name";
    EXPECT_FALSE(line.version);
    EXPECT_EQ(line.rest, (std::vector<std::string>{"-p", "a.uws", "--", "--help"}));
    EXPECT_TRUE(GuiCommandLine::Parse({"x.uws", "--version"}).version);
    EXPECT_TRUE(GuiCommandLine::Parse({"--help"}).help);
}

// A relative name is resolved against the second argument, so sites/a.uws under /home/u gives
// /home/u/sites, while an absolute name ignores it. No argument at all gives an empty string.
TEST(GuiCommandLineTest, WorksheetDirectoryIsTheFolderOfTheFullPath) {
    EXPECT_EQ(WorksheetDirectory({"sites/a.uws"}, "/home/u"), "/home/u/sites");
    EXPECT_EQ(WorksheetDirectory({"/srv/site/a.uws"}, "/home/u"), "/srv/site");
    EXPECT_EQ(WorksheetDirectory({"a.uws"}, "/home/u"), "/home/u");
    EXPECT_EQ(WorksheetDirectory({}, "/home/u"), "");
    EXPECT_EQ(WorksheetDirectory({"-p", "a.uws"}, "/home/u"), "") << "a print command opens none";
}

}  // namespace
}  // namespace quorvane
