// FTP and FTPS through libcurl: one easy handle, whose control connection curl keeps
// open between operations. Paths are sent whole (no CWD per operation). Listing by MLSD
// where the server offers MLST, else LIST (Unix and DOS forms) with MDTM for the
// seconds; times set by MFMT, else SITE UTIME; a server CRC by XCRC where offered.
// TLS (explicit AUTH TLS, or implicit on port 990) protects the control and the data
// connections; the certificate is verified against the system's store plus the
// certificates the settings add, host name included.
#pragma once

#include <memory>

#include "libs/remote/RemoteSession.h"

std::unique_ptr<TRemoteSession> NewFtpSession(const TSessionSettings& settings);

// The URL path curl is given for an absolute remote path: percent-encoded, the leading
// "/" as "%2F" so that it stays absolute.
std::string FtpUrlPath(const std::string& path);
