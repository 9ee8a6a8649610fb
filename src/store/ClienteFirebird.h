#pragma once

namespace Firebird {
class IMaster;
}

// The master interface of the Firebird client library, loaded at run time on first use from
// the places platform/ClienteFirebird.h lists, and kept loaded. Raises EErro, naming every
// place looked at and what was wrong there, when none holds a usable client.
Firebird::IMaster* MestreFirebird();
