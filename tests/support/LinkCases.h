#pragma once
// The links a game's logic may ask to open, and those refused, as one table for every way a link
// arrives (the engine's platform, the SDK dispatcher's CODE_Open_Url, the face's
// Engine.Platform.OpenURL): each opens with no error line, or is refused with exactly one that
// begins "OpenURL: not opening" and holds the refusal's fragment (the scheme it names).
#include <string>
#include <vector>

namespace Testing {

struct LinkCase {
    std::string url;
    const char* refusal;  // a fragment of the one error line, or nullptr for a link that opens
};

inline const std::vector<LinkCase>& LinkCases() {
    static const std::vector<LinkCase> cases = {
        {"https://example.test/store?id=1", nullptr},
        {"HTTP://example.test/", nullptr},
        {"mailto:support@example.test?subject=Hi%20there", nullptr},
        {"MAILTO:a@example.test", nullptr},
        {"tel:+49-30-1234567", nullptr},
        {"sms:+4930123?body=hi", nullptr},
        {"market://details?id=com.example.game", nullptr},
        {"file:///etc/passwd", R"(it has the scheme "file", which is never opened)"},
        {"FILE:///etc/passwd", R"(it has the scheme "file", which is never opened)"},
        {"content://com.example.provider/x", R"(the scheme "content", which is never opened)"},
        {"javascript:alert(1)", R"(the scheme "javascript", which is never opened)"},
        {"data:text/html,<script>alert(1)</script>", R"(the scheme "data", which is never opened)"},
        {"intent://scan/#Intent;scheme=zxing;end", R"(the scheme "intent", which is never opened)"},
        {"ftp://example.test/x",
         R"(the scheme "ftp", which this program does not open (it opens http, https, mailto, )"},
        {"itms-apps://apps.example.test/1", "hotboot run --link-scheme itms-apps)"},
        {"/etc/passwd", "it has no scheme"},
        {"--help", "it has no scheme"},
        {" https://example.test/", "it has no scheme"},
        {"mailto:", "it has nothing after its scheme"},
        {"https://", "it has no host after its scheme"},
        {"https:example.test", "it has no host after its scheme; give it as https://HOST/"},
        {"tel:123\n456", "it holds a control character at byte 7"},
        {std::string("https://example.test/\0x", 23), "it holds a control character at byte 21"},
        {"sms:1\xC2\x85", "it holds a control character at byte 5"},
        {"mailto:a@example.test\x1B[2J", "it holds a control character"},
    };
    return cases;
}

// Whether `errors`, the error lines of one attempt to open `c.url`, are what the case says.
inline bool MatchesLinkCase(const LinkCase& c, const std::vector<std::string>& errors) {
    if (!c.refusal) return errors.empty();
    return errors.size() == 1 && errors[0].starts_with("OpenURL: not opening ") &&
           errors[0].find(c.refusal) != std::string::npos;
}

}  // namespace Testing
