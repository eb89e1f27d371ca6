#pragma once

#include <gtest/gtest.h>

#include <QByteArray>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>

#include <unistd.h>

namespace lucen::testing {

// Switches the C locale (what printf and strtod follow) to one whose decimal point is a comma,
// as a German desktop has it, and back at the end of the scope. Where no such locale is
// installed, one is compiled with localedef into the test's temporary folder.
class CommaLocale {
public:
    CommaLocale() {
        if (const char* current = std::setlocale(LC_ALL, nullptr)) {
            m_saved = current;
        }
        m_active = TryNames() || (std::getenv("LOCPATH") == nullptr && Compile() && TryNames());
    }
    ~CommaLocale() {
        // With LOCPATH set glibc looks nowhere else, so it goes before the old locale returns.
        if (m_setPath) {
            qunsetenv("LOCPATH");
        }
        std::setlocale(LC_ALL, m_saved.c_str());
        if (!m_compiled.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_compiled, ignored);
        }
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    // False when this machine can make no comma locale at all.
    bool Active() const { return m_active; }

private:
    static bool TryNames() {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
            if (std::setlocale(LC_ALL, name) != nullptr) {
                const std::lconv* conv = std::localeconv();
                if (conv != nullptr && std::string(conv->decimal_point) == ",") {
                    return true;
                }
            }
        }
        return false;
    }

    bool Compile() {
        // One folder per process: test programs run in parallel and must not share a half
        // written locale.
        const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) /
                                          ("lucen-comma-locale-" + std::to_string(::getpid()));
        std::error_code ignored;
        std::filesystem::create_directories(dir, ignored);
        m_compiled = dir;
        const std::string command =
            "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
        // localedef exits non-zero on mere warnings too; whether the locale loads decides.
        if (std::system(command.c_str()) == -1) {
            return false;
        }
        qputenv("LOCPATH", QByteArray::fromStdString(dir.string()));
        m_setPath = true;
        return true;
    }

    std::string m_saved = "C";
    bool m_active = false;
    bool m_setPath = false;
    std::filesystem::path m_compiled;
};

}  // namespace lucen::testing
