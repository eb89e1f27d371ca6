#pragma once

#include <lucen/tools/commands.h>

#include <cstddef>
#include <exception>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace lucen::tools {

// A wrong command line: the tool says so, points at its help and exits with status 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Runs a command and turns what it throws into the tool's words and exit status: a wrong
// command line points at `help` ("Try 'lucen-content HELP'."), any other error is printed after
// `context` (such as "backup: "). Content, store and tool errors carry no secret in their
// messages, and the server's never a password.
template <class Run>
int ReportingErrors(std::ostream& err, const std::string& help, const std::string& context,
                    Run&& run) {
    try {
        return run();
    } catch (const UsageError& e) {
        err << "lucen-content: " << e.what() << "\n"
            << "Try 'lucen-content " << help << "'.\n";
        return kUsage;
    } catch (const std::exception& e) {
        err << "lucen-content: " << context << e.what() << "\n";
        return kFailure;
    }
}

// An option as the commands read it: "--name value", "--name=value" or a bare flag.
class OptionWord {
public:
    // args[i] is the option; Value() may take the next word and move i past it.
    OptionWord(const std::vector<std::string>& args, std::size_t& i) : m_args(args), m_i(i) {
        m_name = args[i];
        if (const std::size_t eq = m_name.find('=');
            m_name.rfind("--", 0) == 0 && eq != std::string::npos) {
            m_inline = m_name.substr(eq + 1);
            m_name.resize(eq);
        }
    }
    const std::string& Name() const { return m_name; }
    // The word as it was typed, value after '=' included.
    const std::string& Word() const { return m_args[m_i]; }
    bool HasInlineValue() const { return m_inline.has_value(); }
    // The value after '=', else the next word; throws UsageError when there is none.
    std::string Value() {
        if (m_inline) {
            return *m_inline;
        }
        if (m_i + 1 >= m_args.size()) {
            throw UsageError(m_name + " needs a value");
        }
        return m_args[++m_i];
    }

private:
    const std::vector<std::string>& m_args;
    std::size_t& m_i;
    std::string m_name;
    std::optional<std::string> m_inline;
};

// Walks the words of args from `first`: a word that is no option, and every word after "--",
// goes to positional(word); an option to option(OptionWord&).
template <class Positional, class Option>
void ScanArguments(const std::vector<std::string>& args, std::size_t first, Positional positional,
                   Option option) {
    bool optionsEnded = false;
    for (std::size_t i = first; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            positional(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        OptionWord word(args, i);
        option(word);
    }
}

}  // namespace lucen::tools
