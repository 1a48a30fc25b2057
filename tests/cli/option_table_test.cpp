// The option table is the one declaration of each option: the completion
// files and the manual must know every option it holds, and every field.
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "cli/cli_options.h"
#include "listing/entry_fields.h"
#include "support/temp_tree.h"

namespace {

using tavrik::testing::read_file;

std::string source_file(const std::string& relative) {
    return read_file(std::string(TAVRIK_SOURCE_DIR "/") + relative);
}

bool has(const std::string& text, const std::string& pattern) { return std::regex_search(text, std::regex(pattern)); }

// How each file spells an option's long and short forms (as a pattern).
struct Spelling {
    const char* file;
    std::string (*long_form)(const std::string& name);
    std::string (*short_form)(char letter);
};

TEST(OptionTable, CompletionsAndManualKnowEveryOption) {
    const Spelling spellings[] = {
        {"packaging/bash-completion/tavrik-list", [](const std::string& n) { return "[\\s']--" + n + "[\\s'=]"; },
         [](char l) { return std::string("[ ']-") + l + "[ ')|]"; }},
        {"packaging/zsh-completion/_tavrik-list", [](const std::string& n) { return "--" + n + "[=\\['}]"; },
         [](char l) { return std::string("[{(' ,)]-") + l + "[\\[+,]"; }},
        {"packaging/fish-completion/tavrik-list.fish", [](const std::string& n) { return " -l " + n + " "; },
         [](char l) { return std::string(" -s ") + l + " "; }},
        // mdoc: ".It Fl -name" and ".It Fl x" (or in a group such as "Fl 0Px").
        {"packaging/man/tavrik-list.1", [](const std::string& n) { return "Fl -" + n + "\\b"; },
         [](char l) { return std::string("Fl [0-9A-Za-z]*") + l + "\\b"; }},
    };
    for (const Spelling& spelling : spellings) {
        const std::string text = source_file(spelling.file);
        ASSERT_FALSE(text.empty()) << spelling.file;
        for (const tavrik::cli::OptionSpelling& option : tavrik::cli::option_spellings()) {
            // The regular expression's own characters never occur in a name.
            if (!option.name.empty()) {
                EXPECT_TRUE(has(text, spelling.long_form(std::string(option.name))))
                    << spelling.file << " lacks --" << option.name;
            }
            if (option.letter != 0) {
                EXPECT_TRUE(has(text, spelling.short_form(option.letter)))
                    << spelling.file << " lacks -" << option.letter;
            }
        }
    }
}

TEST(OptionTable, HelpCompletionsAndManualKnowEveryField) {
    const std::string help = tavrik::cli::usage_text();
    for (const char* file : {"packaging/bash-completion/tavrik-list", "packaging/zsh-completion/_tavrik-list",
                             "packaging/fish-completion/tavrik-list.fish", "packaging/man/tavrik-list.1"}) {
        const std::string text = source_file(file);
        for (const tavrik::FieldInfo& field : tavrik::all_fields())
            EXPECT_TRUE(has(text, "\\b" + std::string(field.name) + "\\b")) << file << " lacks " << field.name;
    }
    for (const tavrik::FieldInfo& field : tavrik::all_fields())
        EXPECT_TRUE(has(help, "\\b" + std::string(field.name) + "\\b")) << "--help lacks " << field.name;
}

}  // namespace
