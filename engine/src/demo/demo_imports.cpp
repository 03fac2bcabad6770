// What a household that imports its bank statements has: a few categorisation rules and two past
// imports into the checking account through the import area's own commit, the older one undone
// (as after importing the wrong file), so the history shows both states.
#include <boost/json.hpp>
#include <chrono>

#include "demo/demo_areas.hpp"
#include "demo/demo_random.hpp"
#include "spending/ledger.hpp"
#include "spending/money.hpp"
#include "statement_import/import_store.hpp"
#include "statement_import/rules_store.hpp"

namespace brevant::engine::demo {

namespace json = boost::json;
using spending::Day;
using std::chrono::days;

namespace {

struct RuleSpec {
    std::string_view op, value, category;
};

// The category is the system key of a ledger category, not its shown name. Between them the rules
// cover the payees generated below: "Coffee Point" becomes eating_out, "City Parking" transport
// and "Interest credit" interest_dividends.
constexpr RuleSpec kRules[] = {
    {"contains", "Bakery", "groceries"},     {"contains", "Parking", "transport"},
    {"starts_with", "Coffee", "eating_out"}, {"regex", "^(Stream|Music) ?Plus", "entertainment"},
    {"equals", "Pharmacy Plus", "health"},   {"contains", "Interest", "interest_dividends"},
};

// Small card payments a bank statement lists and nobody types in by hand.
constexpr std::string_view kPayees[] = {"Bakery Sunrise", "Coffee Point",   "City Parking",
                                        "Coffee Point",   "Bakery Sunrise", "Parking Garage North"};

// Fails both when the query fails and when no category has the key, so the ledger's categories
// must exist before this area runs.
std::expected<std::int64_t, std::string> category(vault::Database& db, std::string_view key) {
    auto id = db.scalar("SELECT Id FROM spending_category WHERE SystemKey = ?", {std::string(key)});
    if (!id || !*id) return std::unexpected("the ledger's categories are missing");
    return std::get<std::int64_t>(**id);
}

// Scales cents up to the ledger's money unit; this is exact only while kMoneyScale is a multiple
// of 100.
std::string cents_text(std::int64_t cents) {
    return spending::format_money(cents * (spending::kMoneyScale / 100));
}

// The statement of one month's small payments, as the import screen commits it.
json::object statement(DemoRandom& rnd, std::int64_t account, std::chrono::year_month month,
                       std::string_view file, int lines) {
    json::array rows;
    const auto first = spending::first_day(month);
    // Both ends count: from the 1st to the 31st is a difference of 30, plus one gives 31 days, and
    // the draw below picks an offset from 0 to 30.
    const auto span = (spending::last_day(month) - first).count() + 1;
    for (int i = 0; i < lines; ++i) {
        const Day day = first + days(rnd.pick(0, static_cast<int>(span) - 1));
        // The upper bound is the last index of kPayees and has to follow its length. Payees listed
        // twice there come up about twice as often.
        const auto payee = kPayees[static_cast<std::size_t>(rnd.pick(0, 5))];
        // Between 1.80 and 24.00; the minus sign is put before the text below, as these are
        // payments.
        const std::int64_t cents = rnd.pick(180, 2400);
        // The file name carries the month, so the bank ids differ between the two statements as
        // well as within each.
        rows.push_back(json::object{{"OccurredOn", spending::format_day(day)},
                                    {"Amount", "-" + cents_text(cents)},
                                    {"Payee", payee},
                                    {"Memo", "Card payment"},
                                    {"BankId", std::string(file) + "-" + std::to_string(i + 1)},
                                    {"Include", true}});
    }
    // One credit of 1.20 to 9.00 on the last day, so each statement holds one row more than lines
    // says.
    rows.push_back(json::object{{"OccurredOn", spending::format_day(spending::last_day(month))},
                                {"Amount", cents_text(rnd.pick(120, 900))},
                                {"Payee", "Interest credit"},
                                {"BankId", std::string(file) + "-interest"},
                                {"Include", true}});
    return {{"AccountId", account}, {"FileName", file}, {"Format", "OFX"}, {"Rows", rows}};
}

}  // namespace

// The rules are saved first because the categories of the statement rows are looked up through
// them.
DemoStep add_statement_imports(DemoContext& ctx) {
    auto rnd = random_for(ctx.options.seed, Stream::Imports);
    for (const auto& rule : kRules) {
        auto cat = category(ctx.db, rule.category);
        if (!cat) return std::unexpected(cat.error());
        json::object body{{"Field", "payee"},
                          {"Op", rule.op},
                          {"Value", rule.value},
                          {"SetCategoryId", *cat},
                          {"Active", true}};
        if (auto r = statement_import::save_rule(ctx.db, body); !r)
            return std::unexpected("rule not written: " + r.error().detail);
    }

    const auto ymd = std::chrono::year_month_day(ctx.options.today);
    // Arithmetic on year and month carries over the year: two months before January is November of
    // the previous year.
    const auto this_month = ymd.year() / ymd.month();
    std::int64_t undone = 0;
    // Older month first. It gets 14 payments and the newer one 19, each plus its interest row.
    for (int back : {2, 1}) {
        const auto month = this_month - std::chrono::months(back);
        const auto file = "checking-" + spending::format_month(month) + ".ofx";
        auto body = statement(rnd, ctx.accounts.checking_usd, month, file, 14 + 5 * (2 - back));
        // The rows carry the categories the rules give them, as the preview would show.
        for (auto& row : body["Rows"].as_array()) {
            auto& o = row.as_object();
            const auto payee = std::string(o["Payee"].as_string());
            auto cat = statement_import::rule_category_for(ctx.db, payee);
            if (!cat) return std::unexpected("rules not applied: " + cat.error().detail);
            // A payee that no rule matches gets no CategoryId at all, rather than a null one.
            if (*cat) o["CategoryId"] = **cat;
        }
        auto r = statement_import::commit_statement(ctx.db, body);
        if (!r) return std::unexpected("statement not imported: " + r.error().detail);
        // Remember the older batch; it is undone only after both imports are committed.
        if (back == 2) undone = r->answer.at("BatchId").to_number<std::int64_t>();
    }
    if (auto r = statement_import::undo_batch(ctx.db, undone); !r)
        return std::unexpected("import not undone: " + r.error().detail);
    return {};
}

}  // namespace brevant::engine::demo
