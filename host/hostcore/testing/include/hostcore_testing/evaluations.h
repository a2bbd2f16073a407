// How often a node's pipeline was evaluated, for tests that show what its cache answers: a result
// asked for again within its validity comes from the cache, and only a change that reaches the node
// evaluates it again. Nothing in a program reads the count.
#pragma once

#include "sdk/hostapi.h"

namespace host {

class Node;

// How many times node's pipeline was evaluated rather than answered from its cache, since the node
// was made.
HOSTCORE_API int EvaluationCount(const Node& node);

}  // namespace host
