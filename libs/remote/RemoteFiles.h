// The local files the remote adapter reads: trusted certificates and key lists.
#pragma once

#include <string>

// The whole file; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& content);
// Every PEM certificate file (*.pem, *.crt) of `folder`, concatenated; "" when none.
std::string ReadCertificateFolder(const std::string& folder);
