// The health probe against small scripted peers on loopback, and the status-line rules alone.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <future>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "engine_link/health.hpp"

namespace brevant {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;

// One answer and the verdict expected for it. The name becomes part of the test's name, so it must
// be unique and use only letters, digits and underscores.
struct StatusLineCase {
    const char* name;
    std::string answer;
    bool healthy;
    // Test names show the case's name rather than its bytes.
    friend void PrintTo(const StatusLineCase& c, std::ostream* os) { *os << c.name; }
};

class StatusLineTable : public ::testing::TestWithParam<StatusLineCase> {};

TEST_P(StatusLineTable, Judges) {
    EXPECT_EQ(is_healthy_status_line(GetParam().answer), GetParam().healthy);
}

// The code must be three digits from 200 to 299, so "2000" and "+20" both fail. The version after
// "HTTP/" may be missing, tabs separate as well as spaces, and no line end is needed. Invalid
// UTF-8 fails the line, but a zero byte does not; that row passes its length, 18, because the
// string would otherwise stop at the zero.
INSTANTIATE_TEST_SUITE_P(
    Rules, StatusLineTable,
    ::testing::Values(
        StatusLineCase{"Http11_204", "HTTP/1.1 204 No Content\r\n\r\n", true},
        StatusLineCase{"Http10_200WithText", "HTTP/1.0 200 All good here\r\nServer: x\r\n", true},
        StatusLineCase{"Lowest2xx", "HTTP/1.1 200\r\n", true},
        StatusLineCase{"Highest2xx", "HTTP/1.1 299 x\r\n", true},
        StatusLineCase{"TabSeparated", "HTTP/1.1\t200\tOK\r\n", true},
        StatusLineCase{"NoLineEndYet", "HTTP/1.1 200 OK", true},
        StatusLineCase{"BareVersionPrefix", "HTTP/ 200 OK\r\n", true},
        StatusLineCase{"Status503", "HTTP/1.1 503 Service Unavailable\r\n", false},
        StatusLineCase{"Status301", "HTTP/1.1 301 Moved Permanently\r\n", false},
        StatusLineCase{"FourDigits", "HTTP/1.1 2000 OK\r\n", false},
        StatusLineCase{"PlusCountsAsADigit", "HTTP/1.1 +20 OK\r\n", false},
        StatusLineCase{"NotHttp", "HTTX/1.1 200 OK\r\n", false},
        StatusLineCase{"NoSlash", "HTTP 200 OK\r\n", false},
        StatusLineCase{"OnlyVersion", "HTTP/1.1\r\n", false},
        StatusLineCase{"InvalidUtf8", "HTTP/1.1 200 \xff\r\n", false},
        StatusLineCase{"NulInTheReasonIsText", std::string("HTTP/1.1 200 O\0K\r\n", 18), true},
        StatusLineCase{"Nothing", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A one-connection peer on an ephemeral loopback port that answers as scripted.
class ScriptedPeer {
  public:
    // Silent takes the same path as Answer and stays quiet because it is given no pieces.
    // CloseAtOnce hangs up without reading the request.
    enum class Mode { Answer, Silent, CloseAtOnce };

    // Binding to port 0 lets the system pick a free port, which is then read back. Listening
    // starts before the thread does, so a probe can connect as soon as the constructor returns,
    // even if accept has not been reached.
    ScriptedPeer(Mode mode, std::vector<std::string> pieces = {})
        : mode_(mode), pieces_(std::move(pieces)) {
        acceptor_.open(tcp::v4());
        acceptor_.bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0));
        acceptor_.listen();
        port_ = acceptor_.local_endpoint().port();
        thread_ = std::thread([this] { serve(); });
    }
    // Lets serve finish, then joins it. serve first blocks in accept, so each peer needs one
    // connection or the join does not return.
    ~ScriptedPeer() {
        release_.set_value();
        thread_.join();
    }
    std::uint16_t port() const { return port_; }
    // Blocks until the peer has read the request. It works once per peer, since a promise hands
    // out its future a single time.
    std::string request() { return request_.get_future().get(); }

  private:
    void serve() {
        tcp::socket socket(io_);
        acceptor_.accept(socket);
        if (mode_ == Mode::CloseAtOnce) {
            socket.close();
            // An empty request is recorded so that request() would not block in this mode either.
            request_.set_value("");
            return release_.get_future().wait();
        }
        std::string request;
        boost::system::error_code ec;
        // Errors go into ec here and in the writes below, because an exception leaving this thread
        // would end the whole test program. Whatever was read before an error is still recorded.
        asio::read_until(socket, asio::dynamic_buffer(request), "\r\n\r\n", ec);
        request_.set_value(request);
        for (const auto& piece : pieces_) {
            asio::write(socket, asio::buffer(piece), ec);
            std::this_thread::sleep_for(20ms);  // so the probe sees separate reads
        }
        // Keeps the connection open until the test is done (a silent peer never answers).
        release_.get_future().wait();
    }

    // Declared before the acceptor, which is constructed from it.
    asio::io_context io_;
    tcp::acceptor acceptor_{io_};
    std::uint16_t port_ = 0;
    Mode mode_;
    std::vector<std::string> pieces_;
    std::promise<std::string> request_;
    // Set once, by the destructor; serve waits for it on both of its paths.
    std::promise<void> release_;
    std::thread thread_;
};

// Runs one probe to its end on the calling thread. io.run returns when the coroutine has no work
// left, so the future is ready by then, and get also passes on an exception thrown in the probe.
bool run_probe(std::uint16_t port, std::chrono::steady_clock::duration limit) {
    asio::io_context io;
    auto result = asio::co_spawn(io, probe_health(HealthEndpoint{port, limit}), asio::use_future);
    io.run();
    return result.get();
}

TEST(HealthProbe, SendsExactlyTheFixedRequest) {
    ScriptedPeer peer(ScriptedPeer::Mode::Answer, {"HTTP/1.1 200 OK\r\n\r\n"});
    EXPECT_TRUE(run_probe(peer.port(), 5s));
    EXPECT_EQ(peer.request(),
              "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(peer.port()) +
                  "\r\nUser-Agent: brevant-desktop\r\nConnection: close\r\n\r\n");
    // A default endpoint names port 2020 in its Host line.
    EXPECT_EQ(health_request(HealthEndpoint{}),
              "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1:2020\r\nUser-Agent: "
              "brevant-desktop\r\nConnection: close\r\n\r\n");
}

// A peer's script and the verdict expected from the probe; each piece is sent as a write of its
// own.
struct PeerCase {
    const char* name;
    ScriptedPeer::Mode mode;
    std::vector<std::string> pieces;
    bool healthy;
    // Test names show the case's name rather than its bytes.
    friend void PrintTo(const PeerCase& c, std::ostream* os) { *os << c.name; }
};

class HealthProbePeers : public ::testing::TestWithParam<PeerCase> {};

// After its last piece an answering peer keeps the connection open, so the probe has to decide
// from the bytes it has. Waiting for the connection to end would use up the whole limit.
TEST_P(HealthProbePeers, AnswersFromTheStatusLine) {
    const auto& c = GetParam();
    ScriptedPeer peer(c.mode, c.pieces);
    // A silent peer runs into the limit; everything else must decide long before it.
    const auto limit = c.mode == ScriptedPeer::Mode::Silent ? 300ms : 60s;
    EXPECT_EQ(run_probe(peer.port(), limit), c.healthy);
}

// The split answer is cut inside "HTTP", inside "200" and between the carriage return and the line
// feed, and must still read as a 200. The long one sends 13 + 600 = 613 bytes with no line end and
// counts as healthy from its first bytes.
INSTANTIATE_TEST_SUITE_P(
    Peers, HealthProbePeers,
    ::testing::Values(
        PeerCase{
            "Http11_204", ScriptedPeer::Mode::Answer, {"HTTP/1.1 204 No Content\r\n\r\n"}, true},
        PeerCase{"Http10_200WithText",
                 ScriptedPeer::Mode::Answer,
                 {"HTTP/1.0 200 Fine by me\r\n\r\n"},
                 true},
        PeerCase{"Status503",
                 ScriptedPeer::Mode::Answer,
                 {"HTTP/1.1 503 Service Unavailable\r\n\r\n"},
                 false},
        PeerCase{"Status301", ScriptedPeer::Mode::Answer, {"HTTP/1.1 301 Moved\r\n\r\n"}, false},
        PeerCase{
            "FourDigitStatus", ScriptedPeer::Mode::Answer, {"HTTP/1.1 2000 OK\r\n\r\n"}, false},
        PeerCase{"NotHttp", ScriptedPeer::Mode::Answer, {"SSH-2.0-OpenSSH_9.2\r\n"}, false},
        PeerCase{"SplitAcrossReads",
                 ScriptedPeer::Mode::Answer,
                 {"HT", "TP/1.1 20", "0 OK\r", "\nServer: x\r\n\r\n"},
                 true},
        PeerCase{"NoLineEndWithin512Bytes",
                 ScriptedPeer::Mode::Answer,
                 {"HTTP/1.1 200 " + std::string(600, 'a')},
                 true},
        PeerCase{"SilentPeer", ScriptedPeer::Mode::Silent, {}, false},
        PeerCase{"ClosesAtOnce", ScriptedPeer::Mode::CloseAtOnce, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HealthProbe, RefusedConnectionAnswersAtOnce) {
    std::uint16_t port = 0;
    {
        // The listener is there just to obtain a port number. Leaving this block closes it, so
        // nothing is listening when the probe connects.
        asio::io_context io;
        tcp::acceptor closed(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
        port = closed.local_endpoint().port();
    }
    // With a limit of a minute, only a refused connection that is not waited out keeps this quick.
    EXPECT_FALSE(run_probe(port, 60s));
}

}  // namespace
}  // namespace brevant
