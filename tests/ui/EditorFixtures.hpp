/*
 * Turns editor commands and responses into short strings, so a test can compare a whole response
 * with one literal. The response overload walks the effects in order and hands command effects to
 * the command overload, so a change to either wording breaks the expected strings in the tests.
 * Two more helpers build absolute paths and notes as test data.
 */
#pragma once

#include "ui/EditorModel.hpp"

#include <cstdio>
#include <string>

namespace korvane {

// A command as the tests name it: "generate", "toggle lock 9", "locks 1 2", "export 2 /tmp/a.mid".
inline std::string describe(const EditorCommand& command)
{
    switch (command.kind) {
    case EditorCommand::Kind::importIdea:
        return "import " + command.path;
    case EditorCommand::Kind::generate:
        return "generate";
    case EditorCommand::Kind::exportPhrase:
        return "export " + std::to_string(command.selection) + " " + command.path;
    case EditorCommand::Kind::setLocks: {
        std::string text = "locks";
        // Ids come out in the order the command holds them, and an empty list leaves plain
        // "locks".
        for (const uint32_t id : command.lockedIds)
            text += " " + std::to_string(id);
        return text;
    }
    case EditorCommand::Kind::toggleLock:
        return "toggle lock " + std::to_string(command.noteId);
    case EditorCommand::Kind::lockAll:
        return "lock all";
    case EditorCommand::Kind::unlockAll:
        return "unlock all";
    case EditorCommand::Kind::restart:
        return "restart";
    }
    // Reached only by a kind outside the cases above; with no default label, compilers can warn
    // about an enumerator left out.
    return "?";
}

// The calls of a response in one line: "begin 16, set 16=1, end 16", "restart", "dialog import".
inline std::string describe(const EditorResponse& response)
{
    std::string text;
    for (const EditorEffect& effect : response.effects) {
        if (!text.empty())
            text += ", ";
        char value[32];
        // %g drops trailing zeros, so 1 prints as "1" and 100.5 as "100.5", and keeps six
        // significant digits.
        std::snprintf(value, sizeof value, "%g", static_cast<double>(effect.value));
        switch (effect.kind) {
        case EditorEffect::Kind::beginEdit:
            text += "begin " + std::to_string(effect.index);
            break;
        case EditorEffect::Kind::setParameter:
            text += "set " + std::to_string(effect.index) + "=" + value;
            break;
        case EditorEffect::Kind::endEdit:
            text += "end " + std::to_string(effect.index);
            break;
        case EditorEffect::Kind::command:
            text += describe(effect.command);
            break;
        case EditorEffect::Kind::openDialog:
            text += effect.dialog == DialogKind::import ? "dialog import" : "dialog export";
            break;
        case EditorEffect::Kind::dragFile:
            text += "drag " + effect.fileName;
            break;
        }
    }
    return text;
}

// An absolute path where the tests run: the file dialogs answer drive paths on Windows.
inline std::string absolutePath(const std::string& path)
{
#ifdef _WIN32
    return "C:" + path;
#else
    return path;
#endif
}

inline PhraseNote note(double start, double length, int32_t pitch, uint32_t id, uint32_t chord = 0)
{
    // The values go in by position, so this must follow the member order of PhraseNote.
    return PhraseNote{start, length, pitch, 90, 0, id, chord};
}

} // namespace korvane
