#pragma once

#include "platform/NoReplaceRename.h"

#include <string>
#include <vector>

// The system's rename calls, except that renameat2 and link give the answer a
// test set (0: the real call runs). Records each call; in place for its
// lifetime.
namespace TestHelpers
{
    class ScriptedNoReplaceRename final : public NoReplaceRename
    {
    public:
        int renameAnswer = 0;
        int linkAnswer = 0;
        int unlinkAnswer = 0; // for the old name only
        std::vector<std::string> calls;

        int renameNoReplace (const char* from, const char* to) override
        {
            calls.push_back ("renameat2");
            return renameAnswer != 0 ? renameAnswer : system.renameNoReplace (from, to);
        }

        int link (const char* from, const char* to) override
        {
            calls.push_back ("link");
            return linkAnswer != 0 ? linkAnswer : system.link (from, to);
        }

        int unlink (const char* path) override
        {
            calls.push_back ("unlink");
            if (unlinkAnswer != 0 && firstUnlink)
            {
                firstUnlink = false;
                return unlinkAnswer;
            }
            return system.unlink (path);
        }

    private:
        SystemNoReplaceRename system;
        bool firstUnlink = true;
        NoReplaceRename::ScopedOverride override { *this };
    };
}
