#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace acestep
{
// Lets another thread break off the requests a worker has open. A request registers its stream before
// it connects and only while the worker's `mayProceed` still holds; abortOpen() cancels every stream
// registered at that moment. Whoever makes `mayProceed` false (a cancel, a stop request) calls
// abortOpen() afterwards, so a request either sees the change before it starts or is cancelled.
class RequestAborter
{
public:
    RequestAborter() = default;

    void abortOpen();

private:
    friend class OpenRequest;
    struct Entry
    {
        juce::WebInputStream* stream = nullptr;
        std::atomic<bool>* aborted = nullptr; // the request's own flag
    };
    bool attach (juce::WebInputStream&, std::atomic<bool>& aborted, const std::function<bool()>& mayProceed);
    void detach (juce::WebInputStream&);

    std::mutex mutex;
    std::vector<Entry> open;

    JUCE_DECLARE_NON_COPYABLE (RequestAborter)
};

struct HttpRequest
{
    juce::String address;
    bool post = false;
    juce::String body;         // POST only, sent as UTF-8 without a terminating zero
    juce::String extraHeaders; // "Name: value\r\n" lines
    int timeoutMs = 1000;
    size_t maxReplyBytes = 64u << 20; // a longer reply counts as no reply
    // Redirects (at most maxRedirects) are followed only to this origin ("http://127.0.0.1:8001"); empty
    // means the origin of `address`. The headers, a bearer token among them, go along only there.
    juce::String redirectOrigin;
    // When set, the reply's bytes are handed here as they arrive instead of being kept in the reply;
    // false stops the transfer, which then counts as no reply.
    std::function<bool (const void* data, size_t size)> sink;

    static constexpr int maxRedirects = 5;
};

struct HttpReply
{
    bool opened = false;  // a connection was made and a reply arrived
    bool aborted = false; // broken off through the aborter, or never started because `mayProceed` failed
    bool tooLarge = false; // the reply ran past maxReplyBytes and was dropped
    int status = 0;
    juce::MemoryBlock bytes;

    juce::String text() const { return juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize()); }
    bool isOk() const { return opened && status == 200; }
};

// One blocking HTTP exchange, following redirects as HttpRequest says. `mayProceed` is asked before
// connecting; with an aborter the exchange can be cancelled from another thread at any point.
HttpReply performHttp (const HttpRequest&, RequestAborter* aborter = nullptr, const std::function<bool()>& mayProceed = {});

// "scheme://host:port" of an address, lower-case, with the scheme's port when none is given; empty
// when the address has no http or https scheme or no host.
juce::String originOf (const juce::String& address);

// "Authorization: Bearer <token>\r\n", or nothing for an empty token.
juce::String bearerHeader (const juce::String& bearerToken);
// The header text of a JSON POST: the content type, then the bearer token when one is set.
juce::String jsonPostHeaders (const juce::String& bearerToken);
} // namespace acestep
