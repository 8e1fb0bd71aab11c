#pragma once

#include "FaxServiceReply.h"

// Reads the provider's answer to a fax upload: a FaxServiceReply whose "job" elements, which
// only status answers carry, are skipped like any other unknown element. read() clears
// returnCode(), msg(), value() and errorString() first.
class SendFileReply : public FaxServiceReply
{
};
