#include "ai/SidecarHttp.h"

#include <algorithm>

namespace acestep
{
void RequestAborter::abortOpen()
{
    const std::lock_guard<std::mutex> guard (mutex);
    for (auto& entry : open)
    {
        *entry.aborted = true;
        entry.stream->cancel();
    }
}

bool RequestAborter::attach (juce::WebInputStream& stream, std::atomic<bool>& aborted, const std::function<bool()>& mayProceed)
{
    const std::lock_guard<std::mutex> guard (mutex);
    if (mayProceed && ! mayProceed())
        return false;
    open.push_back ({ &stream, &aborted });
    return true;
}

void RequestAborter::detach (juce::WebInputStream& stream)
{
    const std::lock_guard<std::mutex> guard (mutex);
    open.erase (std::remove_if (open.begin(), open.end(), [&] (const Entry& e) { return e.stream == &stream; }), open.end());
}

// Keeps a stream registered with an aborter for the lifetime of one exchange.
class OpenRequest
{
public:
    OpenRequest (RequestAborter* owner, juce::WebInputStream& s, const std::function<bool()>& mayProceed)
        : aborter (owner), stream (s)
    {
        if (aborter != nullptr)
            registered = aborter->attach (stream, aborted, mayProceed);
        else
            registered = ! mayProceed || mayProceed();
        if (! registered)
            aborted = true;
    }

    ~OpenRequest()
    {
        if (aborter != nullptr && registered)
            aborter->detach (stream);
    }

    bool wasAborted() const { return aborted.load(); }

private:
    RequestAborter* aborter;
    juce::WebInputStream& stream;
    bool registered = false;
    std::atomic<bool> aborted { false };
};

HttpReply performHttp (const HttpRequest& request, RequestAborter* aborter, const std::function<bool()>& mayProceed)
{
    HttpReply reply;
    auto url = juce::URL (request.address);
    if (request.post)
        url = url.withPOSTData (juce::MemoryBlock (request.body.toRawUTF8(), request.body.getNumBytesAsUTF8()));

    juce::WebInputStream stream (url, request.post);
    stream.withExtraHeaders (request.extraHeaders).withConnectionTimeout (request.timeoutMs).withNumRedirectsToFollow (5);

    OpenRequest open (aborter, stream, mayProceed);
    if (open.wasAborted())
    {
        reply.aborted = true;
        return reply;
    }

    const bool connected = stream.connect (nullptr);
    if (open.wasAborted())
    {
        reply.aborted = true;
        return reply;
    }
    if (! connected || stream.isError())
        return reply;

    reply.status = stream.getStatusCode();
    char buffer[65536];
    for (;;)
    {
        const int got = stream.read (buffer, (int) sizeof (buffer));
        if (got <= 0)
            break;
        if (reply.bytes.getSize() + (size_t) got > request.maxReplyBytes)
            return HttpReply {};
        reply.bytes.append (buffer, (size_t) got);
    }

    if (open.wasAborted())
    {
        reply = HttpReply {};
        reply.aborted = true;
        return reply;
    }
    // A transfer that broke off half-way (reset connection, time-out) is no reply at all.
    if (stream.isError())
        return HttpReply {};
    reply.opened = true;
    return reply;
}

juce::String jsonPostHeaders (const juce::String& bearerToken)
{
    juce::String headers = "Content-Type: application/json\r\n";
    if (bearerToken.isNotEmpty())
        headers << "Authorization: Bearer " << bearerToken << "\r\n";
    return headers;
}
} // namespace acestep
