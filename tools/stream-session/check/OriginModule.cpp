// The module's side: the embedded origin and the checking mode behind the
// interface the program loads.
#include "OriginModule.h"

#include <new>

#include "Check.h"
#include "EmbeddedServer.h"

namespace {

class EmbeddedOrigin : public OriginModule {
  public:
    bool Start() override { return m_server.Start(); }
    int Port() const override { return m_server.Port(); }
    std::string ManifestUrl() const override { return m_server.ManifestUrl(); }
    std::string Host() const override { return EmbeddedServer::kHost; }
    int RunCheck(const SessionOptions& base) override { return ::RunCheck(base); }

  private:
    EmbeddedServer m_server;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) OriginModule* StreamSessionOriginModule() {
    return new (std::nothrow) EmbeddedOrigin;
}
