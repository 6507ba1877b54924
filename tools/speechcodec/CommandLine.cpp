/*
 * Turns the arguments after the program name into an Options value. The first argument picks a
 * command or help. Later arguments are sorted into value options, flag options and file operands,
 * and each option is checked against the command when it is met. After the loop the operand count
 * is checked and the seed-without-loss rule is applied. Every rejection is a UsageError; help
 * returns default Options, whose command is Help.
 */
#include "tools/speechcodec/CommandLine.h"

#include <charconv>
#include <optional>

#include "tools/speechcodec/ToolErrors.h"

namespace nativeaudio::tools {

namespace {

bool isHelpOption(const std::string& arg) {
    return arg == "-h" || arg == "--help";
}

// "-" alone is a file operand; anything else starting with '-' is an option.
bool looksLikeOption(const std::string& arg) {
    return arg.size() > 1 && arg[0] == '-';
}

std::optional<Command> commandNamed(const std::string& name) {
    if (name == "encode")
        return Command::Encode;
    if (name == "decode")
        return Command::Decode;
    if (name == "info")
        return Command::Info;
    return std::nullopt;
}

std::size_t operandCount(Command command) {
    return command == Command::Info ? 1 : 2;
}

bool takesValue(const std::string& name) {
    return name == "--loss" || name == "--seed" || name == "--lost-frames";
}

double percentValue(const std::string& text) {
    double value = -1.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The negated range test also refuses NaN, which from_chars accepts as "nan" and which fails
    // both comparisons.
    if (error != std::errc() || end != text.data() + text.size() || !(value >= 0.0 && value <= 100.0)) {
        throw UsageError("--loss takes a percentage from 0 to 100, not '" + text + "'");
    }
    return value;
}

std::uint32_t seedValue(const std::string& text) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Parsing into an unsigned type refuses a sign and anything above 2^32 - 1, so "-1" and
    // "4294967296" both end here.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        throw UsageError("--seed takes a whole number from 0 to 4294967295, not '" + text + "'");
    }
    return value;
}

void applyValueOption(Options& options, const std::string& name, const std::string& value,
                      const std::string& commandName) {
    // All three value options belong to decode only; any other command rejects them here, after
    // the value has already been taken from the arguments.
    if (options.command != Command::Decode)
        throw UsageError("unknown option '" + name + "' for " + commandName);
    if (name == "--loss") {
        options.lossPercent = percentValue(value);
    } else if (name == "--seed") {
        options.lossSeed = seedValue(value);
        options.seedGiven = true;
    } else {
        if (value.empty())
            throw UsageError("--lost-frames: empty file name");
        options.lostFramesFile = value;
    }
}

void applyOption(Options& options, const std::string& arg, const std::string& commandName) {
    // --raw is accepted for encode and decode, --keep-delay only for decode; a flag given twice is
    // simply set again.
    if (arg == "--raw" && options.command != Command::Info) {
        options.raw = true;
    } else if (arg == "--keep-delay" && options.command == Command::Decode) {
        options.keepDelay = true;
    } else {
        throw UsageError("unknown option '" + arg + "' for " + commandName);
    }
}

void assignOperands(Options& options, const std::vector<std::string>& operands, const std::string& commandName) {
    const std::size_t expected = operandCount(options.command);
    if (operands.size() < expected)
        throw UsageError(commandName + ": missing file operand");
    if (operands.size() > expected) {
        throw UsageError(commandName + ": unexpected operand '" + operands[expected] + "'");
    }
    options.input = operands[0];
    if (expected == 2)
        options.output = operands[1];
    // Empty names are checked after the counts, so a missing operand is reported before an empty
    // one.
    if (options.input.empty() || (expected == 2 && options.output.empty())) {
        throw UsageError(commandName + ": empty file name");
    }
}

}  // namespace

Options parseCommandLine(const std::vector<std::string>& args) {
    Options options;
    if (args.empty())
        throw UsageError("missing command");
    const std::string& commandName = args[0];
    // Help as the first argument returns before any later argument is examined.
    if (isHelpOption(commandName))
        return options;
    const auto command = commandNamed(commandName);
    if (!command) {
        if (looksLikeOption(commandName))
            throw UsageError("unknown option '" + commandName + "'");
        throw UsageError("unknown command '" + commandName + "'");
    }
    options.command = *command;

    std::vector<std::string> operands;
    bool optionsEnded = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // name is the text before '=', or the whole argument when there is none; for "--loss=5" it
        // is "--loss".
        const std::string name = arg.substr(0, arg.find('='));
        // Help is recognised only before "--". Returning fresh Options drops the command already
        // chosen, so the caller sees Help.
        if (!optionsEnded && isHelpOption(arg))
            return Options{};
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && takesValue(name)) {
            // "--loss 5" or "--loss=5".
            if (name.size() < arg.size()) {
                // Example: for "--loss=5" name has size 6, so the value starts at index 7 and is
                // "5".
                applyValueOption(options, name, arg.substr(name.size() + 1), commandName);
            } else if (i + 1 < args.size()) {
                // The next argument is consumed as the value whatever it looks like, and i moves
                // past it.
                applyValueOption(options, name, args[++i], commandName);
            } else {
                throw UsageError(name + " needs a value");
            }
        } else if (!optionsEnded && looksLikeOption(arg)) {
            applyOption(options, arg, commandName);
        } else {
            operands.push_back(arg);
        }
    }
    assignOperands(options, operands, commandName);
    // A lossPercent of 0, whether given or left at its default, counts as no loss, so "--loss 0
    // --seed 3" is refused too.
    if (options.seedGiven && options.lossPercent == 0.0)
        throw UsageError("--seed needs --loss");
    return options;
}

}  // namespace nativeaudio::tools
