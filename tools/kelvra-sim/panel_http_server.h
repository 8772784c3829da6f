#pragma once
// The served panel's HTTP server: the library's server with its own bounds set, and each
// connection read through a ServedConnection, whose waits are all bounded and end as the server
// stops. At most kMostConnections are served at once, each on a thread of the library's pool
// (a page holds one in its wait for changes and a few more between its requests); more wait
// for one of them to end. The listening socket is the server's alone: a second server on the
// same port fails to listen instead of sharing its connections, and connections that come at
// once wait in a queue as long as the pool.
#include <httplib.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelvra::simrun {

inline constexpr std::size_t kMostConnections = 128;

class PanelHttpServer final : public httplib::Server {
  public:
    PanelHttpServer();
    ~PanelHttpServer() override;

    // Binds and listens on the address and port (0: any free one); the port, or -1.
    int Listen(const std::string& address, std::uint16_t port);

    // Ends every connection's waits and the listening; from any thread.
    void EndServing();

  private:
    bool process_and_close_socket(socket_t sock) override;

    // Readable once the serving is to end.
    const int stopSignal_;
};

}  // namespace kelvra::simrun
