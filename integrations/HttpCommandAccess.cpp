/*
 * Decides whether an HTTP request may give commands. decide() checks in a fixed order that
 * commands are configured, how the request came, which page sent it and its credentials; the first
 * check to fail is the verdict, which reason() puts into words.
 */
#include "integrations/HttpCommandAccess.h"

#include "common/SecretCompare.h"

namespace {

// "Basic base64(user:password)", the scheme's name in any case.
bool credentialsMatch(const HttpConfig &config, const QByteArray &authorization)
{
    const QByteArray value = authorization.trimmed();
    const qsizetype space = value.indexOf(' ');
    if (space < 0 || value.left(space).toLower() != "basic")
        return false;
    // Strict decoding: one foreign character refuses the whole value instead of being skipped.
    const auto decoded = QByteArray::fromBase64Encoding(value.mid(space + 1).trimmed(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    const QByteArray &pair = *decoded;
    // Split at the first colon, so a password may hold colons: "a:b:c" is user "a" with password
    // "b:c".
    const qsizetype colon = pair.indexOf(':');
    if (colon < 0)
        return false;
    // Both compared, whatever the first gives, so the time tells nothing of which was wrong.
    const bool user = sameSecret(pair.left(colon), config.user.toUtf8());
    const bool password = sameSecret(pair.mid(colon + 1), config.password.toUtf8());
    return user && password;
}

} // namespace

HttpCommandAccess::Verdict HttpCommandAccess::decide(const HttpConfig &config,
                                                     const Request &request)
{
    if (!config.commandsEnabled())
        return Verdict::CommandsOff;
    // Basic credentials are only encoded, so without TLS they are accepted from this machine
    // alone.
    if (!request.encrypted && !request.peer.isLoopback())
        return Verdict::NeedsTlsOrLoopback;
    if (!request.origin.isEmpty()) {
        const qsizetype scheme = request.origin.indexOf("://");
        if (scheme < 0 || request.origin.mid(scheme + 3) != request.host)
            return Verdict::OtherSite;
    }
    if (!credentialsMatch(config, request.authorization))
        return Verdict::BadCredentials;
    return Verdict::Allowed;
}

const char *HttpCommandAccess::reason(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Allowed:
        return "allowed";
    case Verdict::CommandsOff:
        return "commands are off: [Http] in platform.ini has no User and Password";
    case Verdict::NeedsTlsOrLoopback:
        return "commands need HTTPS ([Http] Certificate and Key) or a loopback address";
    case Verdict::OtherSite:
        return "the request comes from another site's page";
    case Verdict::BadCredentials:
        return "the user name or password is wrong";
    }
    return "?";
}
