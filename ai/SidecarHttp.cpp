/*
 * Carries out an HTTP request, follows its redirects by hand and lets another thread break it off.
 * performHttp() makes a new stream for each hop, registers it through OpenRequest, connects, and
 * then either moves on to the next address or reads the body. RequestAborter keeps the registered
 * streams in a list under a mutex; abortOpen() flags and cancels them, and performHttp() looks at
 * the flag after connecting and after reading. A reply counts as opened only when its body was
 * read to the end or when it is a redirect that is not followed.
 */
#include "ai/SidecarHttp.h"

#include <algorithm>

namespace acestep
{
void RequestAborter::abortOpen()
{
    // Held while cancelling, so detach() has to wait and no stream in the list can be destroyed
    // meanwhile. The entries stay; each OpenRequest removes its own.
    const std::lock_guard<std::mutex> guard (mutex);
    for (auto& entry : open)
    {
        *entry.aborted = true;
        // Cancelled after the flag is set, so the thread this wakes finds the flag already true.
        entry.stream->cancel();
    }
}

bool RequestAborter::attach (juce::WebInputStream& stream, std::atomic<bool>& aborted, const std::function<bool()>& mayProceed)
{
    const std::lock_guard<std::mutex> guard (mutex);
    // Asked under the lock: if the caller makes mayProceed false before calling abortOpen(), a new
    // stream is either refused here or already in the list to be cancelled. mayProceed must not
    // call back into this aborter, whose mutex is not recursive.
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
        // A refusal by mayProceed is reported as an abort, so performHttp() needs only one test
        // for both.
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

namespace
{
bool isRedirect (int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Where a redirect from `current` leads, when that lies in the allowed origin; empty otherwise.
juce::String redirectTarget (const juce::String& current, const juce::String& location, const juce::String& allowedOrigin)
{
    auto target = location.trim();
    // A path is completed with the current origin. "//host/x" and "next.wav" are not, and since
    // originOf() finds no scheme in them they are refused.
    if (target.startsWithChar ('/') && ! target.startsWith ("//"))
        target = originOf (current) + target;
    const auto origin = originOf (target);
    return origin.isNotEmpty() && origin == allowedOrigin ? target : juce::String();
}

// Reads the body into the reply or the request's sink; false when it ran past the limit or the sink
// refused it.
bool readBody (juce::WebInputStream& stream, const HttpRequest& request, HttpReply& reply)
{
    char buffer[65536];
    size_t total = 0;
    for (;;)
    {
        const int got = stream.read (buffer, (int) sizeof (buffer));
        // Zero or less ends the loop for a finished body and a broken one alike; performHttp()
        // tells them apart with isError().
        if (got <= 0)
            return true;
        total += (size_t) got;
        // Checked before the data is passed on, so the sink gets no byte of a block that crosses
        // the limit. A body of exactly the limit is accepted.
        if (total > request.maxReplyBytes)
        {
            reply.tooLarge = true;
            return false;
        }
        if (! request.sink)
            reply.bytes.append (buffer, (size_t) got);
        else if (! request.sink (buffer, (size_t) got))
            return false;
    }
}
} // namespace

HttpReply performHttp (const HttpRequest& request, RequestAborter* aborter, const std::function<bool()>& mayProceed)
{
    // Fixed before the first hop, so a chain of redirects cannot move the allowed origin along
    // with it.
    const auto allowedOrigin = request.redirectOrigin.isNotEmpty() ? originOf (request.redirectOrigin) : originOf (request.address);
    auto address = request.address;
    bool post = request.post;

    for (int redirects = 0;; ++redirects)
    {
        HttpReply reply;
        auto url = juce::URL (address);
        if (post)
            url = url.withPOSTData (juce::MemoryBlock (request.body.toRawUTF8(), request.body.getNumBytesAsUTF8()));

        juce::WebInputStream stream (url, post);
        // The stream must not follow redirects itself: it would skip the origin check, and the
        // extra headers, which may hold the token, could go to another host.
        stream.withExtraHeaders (request.extraHeaders).withConnectionTimeout (request.timeoutMs).withNumRedirectsToFollow (0);

        // Declared after the stream and so destroyed before it: the aborter forgets the stream
        // while it still exists.
        OpenRequest open (aborter, stream, mayProceed);
        if (open.wasAborted())
        {
            reply.aborted = true;
            return reply;
        }

        const bool connected = stream.connect (nullptr);
        // Tested before the connection result, because a cancelled connect would otherwise look
        // like an ordinary failure.
        if (open.wasAborted())
        {
            reply.aborted = true;
            return reply;
        }
        if (! connected || stream.isError())
            return reply;

        reply.status = stream.getStatusCode();
        if (isRedirect (reply.status))
        {
            const auto next = redirectTarget (address, stream.getResponseHeaders()["Location"], allowedOrigin);
            // A redirect elsewhere, or one too many, is the reply itself: never followed, never read.
            if (next.isEmpty() || redirects >= HttpRequest::maxRedirects)
            {
                reply.opened = true;
                return reply;
            }
            address = next;
            // Only 307 and 308 repeat the POST with its body; 301, 302 and 303 go on as a GET, and
            // later hops stay a GET.
            post = post && (reply.status == 307 || reply.status == 308);
            continue;
        }

        const bool complete = readBody (stream, request, reply);
        if (open.wasAborted())
        {
            // Drops the status and any bytes read before the abort.
            reply = HttpReply {};
            reply.aborted = true;
            return reply;
        }
        // A transfer that broke off half-way (reset connection, time-out, too long) is no reply at all.
        if (! complete || stream.isError())
        {
            // Only tooLarge survives, so the caller can tell that case from a broken transfer. A
            // sink may already have received part of the body, which its owner has to discard.
            HttpReply none;
            none.tooLarge = reply.tooLarge;
            return none;
        }
        reply.opened = true;
        return reply;
    }
}

juce::String originOf (const juce::String& address)
{
    const juce::URL url (address);
    const auto scheme = url.getScheme().toLowerCase();
    const auto host = url.getDomain().toLowerCase();
    if ((scheme != "http" && scheme != "https") || host.isEmpty() || ! address.containsIgnoreCase ("://"))
        return {};
    const int port = url.getPort() > 0 ? url.getPort() : (scheme == "https" ? 443 : 80);
    return scheme + "://" + host + ":" + juce::String (port);
}

juce::String bearerHeader (const juce::String& bearerToken)
{
    // The line carries its own line end so that it can be joined to other headers; without a token
    // there is no header at all.
    return bearerToken.isNotEmpty() ? "Authorization: Bearer " + bearerToken + "\r\n" : juce::String();
}

juce::String jsonPostHeaders (const juce::String& bearerToken)
{
    return "Content-Type: application/json\r\n" + bearerHeader (bearerToken);
}
} // namespace acestep
