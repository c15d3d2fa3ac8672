// SFTP through libssh2 over one SSH connection. The server's host key must be in the
// known_hosts file the settings name (an unknown or changed key refuses the connection,
// the message naming the host and the key's SHA256 fingerprint). Login by the task's key
// file and passphrase, else ssh-agent, else the user's key files, else a password.
// Listings are the protocol's structured folder reads (links reported, never followed);
// times are set by setstat to the second.
#pragma once

#include <memory>

#include "libs/remote/RemoteSession.h"

std::unique_ptr<TRemoteSession> NewSftpSession(const TSessionSettings& settings);

// "SHA256:" + the unpadded base64 of a 32-byte digest, as OpenSSH shows fingerprints.
std::string Sha256Fingerprint(const unsigned char* digest);
