// The local files the remote adapter reads: trusted certificates.
#pragma once

#include <string>

// Every PEM certificate file (*.pem, *.crt) of `folder`, concatenated; "" when none.
std::string ReadCertificateFolder(const std::string& folder);
