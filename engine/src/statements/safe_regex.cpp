/*
 * Compiles a pattern into a small program and runs it over a text by following all possible
 * matches together, one code point at a time. Parser turns the pattern into a tree of Node and
 * collects its character classes; Compiler flattens the tree into instructions that refer to those
 * classes by index. SafeRegex::compile then appends Match, works out where a match can start and
 * folds case, in that order. search keeps a list of program positions, called threads, and never
 * steps back in the text. Its working lists belong to the calling thread and are reused from one
 * search to the next.
 */
#include "statements/safe_regex.hpp"

#include <memory>
#include <optional>
#include <variant>

#include "statements/text_match.hpp"

namespace brevant::engine::statements {
namespace {

// Bounds the recursion from alternation through concatenation and atom back to alternation, and
// with it the depth of Compiler::emit on the finished tree. The outermost level is 0, so 32 nested
// groups pass and 33 are refused.
constexpr int kMaxNesting = 32;
// Also keeps number() from overflowing: the value is at most 1000 before another digit is added,
// so it never passes 10009.
constexpr int kMaxRepeat = 1000;

using Instruction = SafeRegex::Instruction;
using Op = SafeRegex::Op;
using CharClass = SafeRegex::CharClass;

// One piece of the parsed pattern. Literal uses ch, Class uses cls as an index into the shared
// class list, and Repeat uses min, max and exactly one kid. A Concat without kids matches the
// empty text.
struct Node {
    enum Kind {
        Literal,
        Any,
        Class,
        Concat,
        Alternate,
        Repeat,
        Empty,
        LineStart,
        LineEnd,
        WordB,
        NotWordB
    } kind;
    char32_t ch = 0;
    int cls = -1;
    int min = 0, max = 0;  // max -1: unbounded
    std::vector<std::unique_ptr<Node>> kids;
};

CharClass digit_class() {
    return {{{U'0', U'9'}}, false};
}
// Must list the same characters as is_word, or \b would disagree with \w about where a word ends.
CharClass word_class() {
    return {{{U'0', U'9'}, {U'A', U'Z'}, {U'a', U'z'}, {U'_', U'_'}}, false};
}
CharClass space_class() {
    return {{{U' ', U' '},
             {U'\t', U'\r'},
             {0xA0, 0xA0},
             {0x2000, 0x200A},
             {0x2028, 0x2029},
             {0x202F, 0x202F},
             {0x3000, 0x3000}},
            false};
}

// Recursive descent, loosest binding first: alternation, concatenation, quantified, atom. The
// first error is handed straight up and ends the parse, so pos_ need not be restored on failure.
// The pattern and the class list are held by reference and must outlive the parser.
class Parser {
  public:
    Parser(const std::u32string& p, std::vector<CharClass>& classes) : p_(p), classes_(classes) {}

    std::expected<std::unique_ptr<Node>, std::string> parse() {
        auto n = alternation(0);
        if (!n) return n;
        // alternation consumes every '|' and stops at the end or at a ')' it did not open, so "a)"
        // leaves pos_ at 1 and is refused here.
        if (pos_ < p_.size())
            return std::unexpected(p_[pos_] == U')' ? "unbalanced parenthesis"
                                                    : "unexpected character");
        return n;
    }

  private:
    using Result = std::expected<std::unique_ptr<Node>, std::string>;

    bool at_end() const { return pos_ >= p_.size(); }
    // Callers must check at_end first; there is no character to read at the end.
    char32_t peek() const { return p_[pos_]; }

    static std::unique_ptr<Node> make(Node::Kind k) {
        auto n = std::make_unique<Node>();
        n->kind = k;
        return n;
    }

    Result alternation(int depth) {
        if (depth > kMaxNesting) return std::unexpected("the pattern nests too deeply");
        auto first = concatenation(depth);
        if (!first) return first;
        // A single branch is returned as it is, so an Alternate node has at least two kids.
        if (at_end() || peek() != U'|') return first;
        auto alt = make(Node::Alternate);
        alt->kids.push_back(std::move(*first));
        while (!at_end() && peek() == U'|') {
            ++pos_;
            auto next = concatenation(depth);
            if (!next) return next;
            alt->kids.push_back(std::move(*next));
        }
        return alt;
    }

    // Reads up to '|', ')' or the end. A quantifier is applied to each atom on its own, so in
    // "ab*" only b repeats. With no atoms, as in "", "()" or the last branch of "a|", the result
    // is an empty Concat.
    Result concatenation(int depth) {
        auto cat = make(Node::Concat);
        while (!at_end() && peek() != U'|' && peek() != U')') {
            auto atom_node = atom(depth);
            if (!atom_node) return atom_node;
            auto rep = quantified(std::move(*atom_node));
            if (!rep) return rep;
            cat->kids.push_back(std::move(*rep));
        }
        return cat;
    }

    // Returns nothing either when there is no digit or when the count passes kMaxRepeat. In the
    // second case pos_ stays on the digit that went over, which lets quantified tell the two
    // apart: for "1001" it stops on the last 1.
    std::optional<int> number() {
        int v = 0;
        std::size_t start = pos_;
        while (!at_end() && peek() >= U'0' && peek() <= U'9') {
            v = v * 10 + static_cast<int>(peek() - U'0');
            if (v > kMaxRepeat) return std::nullopt;
            ++pos_;
        }
        if (pos_ == start) return std::nullopt;
        return v;
    }

    // Takes the atom just parsed and gives it back unchanged when no quantifier follows, otherwise
    // wrapped in a Repeat.
    Result quantified(std::unique_ptr<Node> atom_node) {
        if (at_end()) return atom_node;
        int min = 0, max = 0;
        char32_t c = peek();
        if (c == U'*') {
            min = 0, max = -1;
            ++pos_;
        } else if (c == U'+') {
            min = 1, max = -1;
            ++pos_;
        } else if (c == U'?') {
            min = 0, max = 1;
            ++pos_;
        } else if (c == U'{') {
            std::size_t save = pos_;
            ++pos_;
            auto lo = number();
            // A digit still waiting means number() gave up on size; without one, the brace did not
            // start a count.
            if (!lo && !at_end() && peek() >= U'0' && peek() <= U'9')
                return std::unexpected("the repeat count is too large");
            if (!lo) {
                // Not a counted repeat: a literal brace, as most engines read it.
                pos_ = save;
                return atom_node;
            }
            // {3} gives 3 and 3, {2,} gives 2 and -1, {2,5} gives 2 and 5.
            min = *lo;
            max = min;
            if (!at_end() && peek() == U',') {
                ++pos_;
                if (!at_end() && peek() == U'}') {
                    max = -1;
                } else {
                    auto hi = number();
                    if (!hi) return std::unexpected("the repeat count is not valid");
                    max = *hi;
                }
            }
            if (at_end() || peek() != U'}')
                return std::unexpected("the repeat count is not closed");
            ++pos_;
            if (max != -1 && max < min) return std::unexpected("the repeat range is reversed");
        } else {
            return atom_node;
        }
        // Only bare assertions are refused. A group such as (^)* arrives as a Concat and is
        // accepted; its loop reads no character, and the marks in search are what end it.
        if (atom_node->kind == Node::LineStart || atom_node->kind == Node::LineEnd ||
            atom_node->kind == Node::WordB || atom_node->kind == Node::NotWordB) {
            return std::unexpected("nothing to repeat");
        }
        if (!at_end() && peek() == U'?') ++pos_;  // lazy: the same matches for a yes/no answer
        if (!at_end() && (peek() == U'*' || peek() == U'+' || peek() == U'?' || peek() == U'{')) {
            if (peek() != U'{') return std::unexpected("nothing to repeat");
        }
        auto rep = make(Node::Repeat);
        rep->min = min;
        rep->max = max;
        rep->kids.push_back(std::move(atom_node));
        return rep;
    }

    // Hands out an index, not a pointer, because the vector may move its elements as later classes
    // are added.
    int add_class(CharClass c) {
        classes_.push_back(std::move(c));
        return static_cast<int>(classes_.size() - 1);
    }

    std::unique_ptr<Node> class_node(CharClass c) {
        auto n = make(Node::Class);
        n->cls = add_class(std::move(c));
        return n;
    }

    // Reads exactly the given number of hex digits: "41" gives 4 * 16 + 1 = 65, the letter A.
    // Fewer digits are an error, and further ones are left as ordinary pattern text.
    std::optional<char32_t> hex(std::size_t digits) {
        char32_t v = 0;
        for (std::size_t k = 0; k < digits; ++k) {
            if (at_end()) return std::nullopt;
            char32_t c = peek();
            int d = c >= U'0' && c <= U'9'   ? static_cast<int>(c - U'0')
                    : c >= U'a' && c <= U'f' ? static_cast<int>(c - U'a' + 10)
                    : c >= U'A' && c <= U'F' ? static_cast<int>(c - U'A' + 10)
                                             : -1;
            if (d < 0) return std::nullopt;
            v = v * 16 + static_cast<char32_t>(d);
            ++pos_;
        }
        return v;
    }

    // After a backslash: a class, an assertion (outside classes) or one literal character.
    std::expected<std::variant<char32_t, CharClass, Node::Kind>, std::string> escape(
        bool in_class) {
        if (at_end()) return std::unexpected("the pattern ends with a backslash");
        char32_t c = peek();
        ++pos_;
        CharClass cls;
        switch (c) {
            case U'd':
                return digit_class();
            case U'w':
                return word_class();
            case U's':
                return space_class();
            case U'D':
                cls = digit_class();
                cls.negated = true;
                return cls;
            case U'W':
                cls = word_class();
                cls.negated = true;
                return cls;
            case U'S':
                cls = space_class();
                cls.negated = true;
                return cls;
            case U'b':
                // Inside a class \b is the backspace character and \B is an error. So escape(true)
                // yields only a character or a class, which bracket relies on when it takes the
                // character out of the variant.
                if (in_class) return char32_t{8};
                return Node::WordB;
            case U'B':
                if (in_class) return std::unexpected("\\B is not allowed in a class");
                return Node::NotWordB;
            case U'n':
                return char32_t{U'\n'};
            case U't':
                return char32_t{U'\t'};
            case U'r':
                return char32_t{U'\r'};
            case U'f':
                return char32_t{U'\f'};
            case U'v':
                return char32_t{U'\v'};
            // Takes no further digits: \012 is a zero character followed by the literals 1 and 2.
            case U'0':
                return char32_t{0};
            case U'x': {
                auto v = hex(2);
                if (!v) return std::unexpected("\\x needs two hex digits");
                return *v;
            }
            case U'u': {
                auto v = hex(4);
                if (!v) return std::unexpected("\\u needs four hex digits");
                return *v;
            }
            default:
                break;
        }
        // Digits and ASCII letters without a meaning here are refused, so a pattern written for
        // another engine fails at once instead of matching something else. Other characters stand
        // for themselves, as in \. or \[.
        if (c >= U'1' && c <= U'9') return std::unexpected("back references are not supported");
        if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'))
            return std::unexpected("unknown escape");
        return c;
    }

    // Called with the '[' already consumed. The class is negated by a flag, not by turning its
    // ranges round, so class_matches must apply the flag last.
    Result bracket() {
        CharClass cls;
        if (!at_end() && peek() == U'^') {
            cls.negated = true;
            ++pos_;
        }
        bool first = true;
        while (true) {
            if (at_end()) return std::unexpected("unterminated character class");
            char32_t c = peek();
            // A ']' in first place is a member, not the end: "[]a]" holds ']' and 'a', and "[^]]"
            // is everything but ']'.
            if (c == U']' && !first) {
                ++pos_;
                break;
            }
            first = false;
            char32_t lo;
            ++pos_;
            if (c == U'\\') {
                auto e = escape(true);
                if (!e) return std::unexpected(e.error());
                if (auto* sub = std::get_if<CharClass>(&*e)) {
                    if (sub->negated) {
                        // [^\d]-style negations inside a class are rare; refuse rather than
                        // misread.
                        if (sub->ranges.size() > 0)
                            return std::unexpected(
                                "negated escapes inside a class are not supported");
                    }
                    // The members of \d, \w or \s are merged in and the range step is skipped, so
                    // in "[\d-x]" the hyphen is an ordinary member.
                    for (auto r : sub->ranges) cls.ranges.push_back(r);
                    continue;
                }
                lo = std::get<char32_t>(*e);
            } else {
                lo = c;
            }
            char32_t hi = lo;
            // A hyphen makes a range only with something other than ']' after it: "[a-z]" is one
            // range, while "[a-]" holds 'a' and '-'. The bound on pos_ + 1 must be tested before
            // either character is read.
            if (pos_ + 1 < p_.size() && peek() == U'-' && p_[pos_ + 1] != U']') {
                ++pos_;
                char32_t d = peek();
                ++pos_;
                if (d == U'\\') {
                    auto e = escape(true);
                    if (!e) return std::unexpected(e.error());
                    if (!std::holds_alternative<char32_t>(*e))
                        return std::unexpected("a class range ends in a class");
                    hi = std::get<char32_t>(*e);
                } else {
                    hi = d;
                }
                if (hi < lo) return std::unexpected("a class range is reversed");
            }
            cls.ranges.push_back({lo, hi});
        }
        return class_node(std::move(cls));
    }

    // Reads one unit of the pattern. concatenation calls it only when a character is left and that
    // character is neither '|' nor ')', so those two never reach the literal case.
    Result atom(int depth) {
        char32_t c = peek();
        ++pos_;
        switch (c) {
            case U'(': {
                if (!at_end() && peek() == U'?') {
                    if (pos_ + 1 < p_.size() && p_[pos_ + 1] == U':') {
                        pos_ += 2;
                    } else {
                        return std::unexpected("look-around and named groups are not supported");
                    }
                }
                // Groups capture nothing, so "(a)" and "(?:a)" both give back the inner node.
                // Wrapping it in a tree node of its own is enough for a quantifier to apply to the
                // whole group.
                auto inner = alternation(depth + 1);
                if (!inner) return inner;
                if (at_end() || peek() != U')') return std::unexpected("unbalanced parenthesis");
                ++pos_;
                return inner;
            }
            case U'[':
                return bracket();
            case U'.':
                return make(Node::Any);
            case U'^':
                return make(Node::LineStart);
            case U'$':
                return make(Node::LineEnd);
            case U'*':
            case U'+':
            case U'?':
                return std::unexpected("nothing to repeat");
            case U'\\': {
                auto e = escape(false);
                if (!e) return std::unexpected(e.error());
                if (auto* k = std::get_if<Node::Kind>(&*e)) return make(*k);
                if (auto* cls = std::get_if<CharClass>(&*e)) return class_node(std::move(*cls));
                auto n = make(Node::Literal);
                n->ch = std::get<char32_t>(*e);
                return n;
            }
            default: {
                auto n = make(Node::Literal);
                n->ch = c;
                return n;
            }
        }
    }

    const std::u32string& p_;
    std::size_t pos_ = 0;
    std::vector<CharClass>& classes_;
};

// Appends instructions to a shared program; jump targets are absolute indexes into it. When emit
// returns false the program is left half built and must be thrown away, as SafeRegex::compile
// does.
class Compiler {
  public:
    explicit Compiler(std::vector<Instruction>& prog) : prog_(prog) {}

    bool emit(const Node& n) {
        // Tested on entry, so the program can end slightly over the limit; SafeRegex::compile
        // tests the size once more.
        if (prog_.size() > kMaxProgramSize) return false;
        switch (n.kind) {
            case Node::Literal:
                prog_.push_back({Op::Char, n.ch});
                return true;
            case Node::Any:
                prog_.push_back({Op::Any});
                return true;
            case Node::Class:
                prog_.push_back({Op::Class, 0, n.cls});
                return true;
            case Node::LineStart:
                prog_.push_back({Op::LineStart});
                return true;
            case Node::LineEnd:
                prog_.push_back({Op::LineEnd});
                return true;
            case Node::WordB:
                prog_.push_back({Op::WordBoundary});
                return true;
            case Node::NotWordB:
                prog_.push_back({Op::NotWordBoundary});
                return true;
            case Node::Empty:
                return true;
            case Node::Concat:
                for (const auto& k : n.kids) {
                    if (!emit(*k)) return false;
                }
                return true;
            case Node::Alternate: {
                // split L1, next; L1: a; jmp end; next: split ...
                std::vector<std::size_t> jumps;
                // "a|b" from index 0 becomes: 0 Split to 1 or 3, 1 Char a, 2 Jump to 4, 3 Char b.
                // Targets are filled in once the code before them exists, and through indexes,
                // since push_back may move the instructions.
                for (std::size_t i = 0; i < n.kids.size(); ++i) {
                    if (i + 1 < n.kids.size()) {
                        std::size_t split = prog_.size();
                        prog_.push_back({Op::Split});
                        prog_[split].x = static_cast<int>(prog_.size());
                        if (!emit(*n.kids[i])) return false;
                        jumps.push_back(prog_.size());
                        prog_.push_back({Op::Jump});
                        prog_[split].y = static_cast<int>(prog_.size());
                    } else {
                        if (!emit(*n.kids[i])) return false;
                    }
                }
                // The end is known only after the last branch, so the jumps out of the earlier
                // branches are set here.
                for (auto j : jumps) prog_[j].x = static_cast<int>(prog_.size());
                return true;
            }
            case Node::Repeat: {
                const Node& body = *n.kids.front();
                // The required repeats are written out as copies of the body. "a{2,3}" gives Char
                // a, Char a, Split, Char a, and "a+" gives Char a followed by the loop for "a*".
                for (int i = 0; i < n.min; ++i) {
                    if (!emit(body) || prog_.size() > kMaxProgramSize) return false;
                }
                if (n.max == -1) {
                    // L: split body, end; body; jmp L
                    std::size_t split = prog_.size();
                    prog_.push_back({Op::Split});
                    prog_[split].x = static_cast<int>(prog_.size());
                    if (!emit(body)) return false;
                    prog_.push_back({Op::Jump, 0, static_cast<int>(split)});
                    prog_[split].y = static_cast<int>(prog_.size());
                    return prog_.size() <= kMaxProgramSize;
                }
                // Each optional copy has its own Split, and all of them leave for the same end:
                // giving up one copy gives up the rest. For "a{2,3}" the Split at 2 goes to 3 or
                // to 4.
                std::vector<std::size_t> splits;
                for (int i = n.min; i < n.max; ++i) {
                    splits.push_back(prog_.size());
                    prog_.push_back({Op::Split});
                    prog_.back().x = static_cast<int>(prog_.size());
                    if (!emit(body) || prog_.size() > kMaxProgramSize) return false;
                }
                for (auto s : splits) prog_[s].y = static_cast<int>(prog_.size());
                return true;
            }
        }
        return false;
    }

  private:
    std::vector<Instruction>& prog_;
};

bool is_word(char32_t c) {
    return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') ||
           c == U'_';
}

}  // namespace

std::expected<SafeRegex, std::string> SafeRegex::compile(std::string_view pattern,
                                                         bool ignore_case) {
    if (pattern.size() > kMaxPatternLength)
        return std::unexpected("the pattern is longer than 256 characters");
    SafeRegex re;
    re.ignore_case_ = ignore_case;
    std::u32string p = utf8_code_points(pattern);
    Parser parser(p, re.classes_);
    auto tree = parser.parse();
    if (!tree) return std::unexpected(tree.error());
    Compiler compiler(re.program_);
    if (!compiler.emit(**tree) || re.program_.size() > kMaxProgramSize) {
        return std::unexpected("the pattern is too large");
    }
    // Must come before front() is read, because an empty pattern emits nothing and Match is then
    // its whole program. Being last, it also guarantees that pc + 1 exists after every other
    // instruction.
    re.program_.push_back({Op::Match});
    // Where matches can start, so the search skips the places they cannot.
    re.anchored_ = re.program_.front().op == Op::LineStart;
    // A Char in front means no Split comes before it, so every path starts with that character;
    // "ab|c" starts with a Split and gets no hint. The fold is needed here because the program's
    // own characters are folded only below.
    if (re.program_.front().op == Op::Char)
        re.first_char_ = ignore_case ? fold_case(re.program_.front().ch) : re.program_.front().ch;
    if (ignore_case) {
        for (auto& ins : re.program_) {
            if (ins.op == Op::Char) ins.ch = fold_case(ins.ch);
        }
        // Classes also hold the folded forms of their members, so a folded character meets them.
        for (auto& cls : re.classes_) {
            // Collected aside, since adding to cls.ranges inside the loop over it would invalidate
            // the iteration.
            std::vector<Range> extra;
            for (const auto& r : cls.ranges) {
                // Keeps the work per range small: a span of 1025 code points is the widest that is
                // walked one by one.
                if (r.to - r.from > 1024) continue;
                for (char32_t k = r.from; k <= r.to; ++k) {
                    if (fold_case(k) != k) extra.push_back({fold_case(k), fold_case(k)});
                }
            }
            cls.ranges.insert(cls.ranges.end(), extra.begin(), extra.end());
        }
    }
    return re;
}

// Tests the character as given and, when case is ignored, its folded form too. Negation is applied
// to the final answer, so [^a] turns away both 'a' and 'A'.
bool SafeRegex::class_matches(const CharClass& cls, char32_t c) const {
    bool hit = false;
    char32_t folded_c = fold_case(c);
    for (const auto& r : cls.ranges) {
        if (c >= r.from && c <= r.to) hit = true;
        if (ignore_case_ && !hit) {
            if (folded_c >= r.from && folded_c <= r.to) hit = true;
        }
        if (hit) break;
    }
    return hit != cls.negated;
}

bool SafeRegex::search(std::string_view text) const {
    return search(utf8_code_points(text, kMaxSubjectLength));
}

namespace {

// Thread lists and marks reused across searches on one thread.
struct Scratch {
    std::vector<int> current, next, seeded, stack;
    // mark[pc] equal to generation means pc was already visited at this text position. Raising
    // generation clears all marks at once, and since it keeps growing across searches, marks left
    // by another pattern cannot look current.
    std::vector<std::size_t> mark;
    std::size_t generation = 0;
};

}  // namespace

bool SafeRegex::search(const std::u32string& subject_in) const {
    std::u32string_view subject(subject_in);
    if (subject.size() > kMaxSubjectLength) subject = subject.substr(0, kMaxSubjectLength);
    const std::size_t n = program_.size();
    thread_local Scratch scratch;
    auto& [current, next, seeded, stack, mark, generation] = scratch;
    // A search that returned true leaves its threads behind, and they may belong to another
    // program.
    current.clear();
    if (mark.size() < n) mark.assign(n, SIZE_MAX);

    // Adds a thread and everything it reaches without reading a character.
    auto add = [&](std::vector<int>& list, int pc0, std::size_t pos) {
        // Follows Jump, Split and the assertions until it meets instructions that read a
        // character, or Match; only those go into the list. The marks let each instruction in once
        // per position, which ends loops that read nothing and keeps the list no longer than the
        // program.
        stack.clear();
        stack.push_back(pc0);
        while (!stack.empty()) {
            int pc = stack.back();
            stack.pop_back();
            if (mark[static_cast<std::size_t>(pc)] == generation) continue;
            mark[static_cast<std::size_t>(pc)] = generation;
            const auto& ins = program_[static_cast<std::size_t>(pc)];
            char32_t before = pos > 0 ? subject[pos - 1] : 0;
            char32_t after = pos < subject.size() ? subject[pos] : 0;
            switch (ins.op) {
                case Op::Jump:
                    stack.push_back(ins.x);
                    break;
                case Op::Split:
                    stack.push_back(ins.y);
                    stack.push_back(ins.x);
                    break;
                case Op::LineStart:
                    // ^ and $ work per line: ^ holds at 0 and after a line feed, $ before a line
                    // feed and at the end of the subject, which for a longer text is the cut at
                    // kMaxSubjectLength.
                    if (pos == 0 || before == U'\n') stack.push_back(pc + 1);
                    break;
                case Op::LineEnd:
                    if (pos == subject.size() || after == U'\n') stack.push_back(pc + 1);
                    break;
                case Op::WordBoundary:
                case Op::NotWordBoundary: {
                    // The edges of the subject count as non-word, so \b holds before a word
                    // character at position 0 and after one at the end.
                    bool boundary =
                        (pos > 0 && is_word(before)) != (pos < subject.size() && is_word(after));
                    if (boundary == (ins.op == Op::WordBoundary)) stack.push_back(pc + 1);
                    break;
                }
                default:
                    list.push_back(pc);
                    break;
            }
        }
    };

    // The loop needs a round at pos == subject.size(), where a match ending with the text is
    // noticed. For "ab" on "xab", first_char_ moves pos to 1, 'a' leads to pc 1, 'b' at 2 leads to
    // pc 2, and at 3 pc 2 is Match.
    for (std::size_t pos = 0;; ++pos) {
        // Skipping ahead is allowed only with no thread alive, since a running match needs the
        // very next character.
        if (current.empty()) {
            // No match under way: jump to the next place one can start.
            if (anchored_) {
                if (pos > 0) {
                    // Looks from pos - 1 because the line feed just read also opens a line. For
                    // "^c" on "ab\ncd", position 0 fails, then the search from 0 finds the line
                    // feed at 2 and pos becomes 3.
                    auto nl = subject.find(U'\n', pos - 1);
                    if (nl == std::u32string_view::npos) return false;
                    pos = nl + 1;
                }
            } else if (first_char_) {
                while (pos < subject.size() &&
                       (ignore_case_ ? fold_case(subject[pos]) : subject[pos]) != *first_char_)
                    ++pos;
                if (pos >= subject.size()) return false;
            }
        }
        ++generation;
        // Every position may start a match; threads already running were added first.
        seeded.swap(current);
        current.clear();
        // The carried threads are bare pc + 1 values. They are expanded only now because ^, $ and
        // \b look at the characters around the new position.
        for (int pc : seeded) add(current, pc, pos);
        add(current, 0, pos);
        // Checked before reading on, so the first match found settles the answer; its length does
        // not matter.
        for (int pc : current) {
            if (program_[static_cast<std::size_t>(pc)].op == Op::Match) return true;
        }
        if (pos >= subject.size()) return false;
        char32_t c = subject[pos];
        // Char compares with the folded character because compile folded the program's characters.
        // Any and Class take the character as it came; class_matches does its own folding.
        char32_t fc = ignore_case_ ? fold_case(c) : c;
        next.clear();
        for (int pc : current) {
            const auto& ins = program_[static_cast<std::size_t>(pc)];
            bool ok = false;
            switch (ins.op) {
                case Op::Char:
                    ok = ins.ch == fc;
                    break;
                case Op::Any:
                    ok = c != U'\n';
                    break;
                case Op::Class:
                    ok = class_matches(classes_[static_cast<std::size_t>(ins.x)], c);
                    break;
                default:
                    break;
            }
            // A thread that cannot read this character is dropped simply by not being carried
            // over.
            if (ok) next.push_back(pc + 1);
        }
        current.swap(next);
    }
}

}  // namespace brevant::engine::statements
