#pragma once
// The table of contract cases, gathered by subject.
#include <vector>

#include "contract/contract_case.h"

namespace kelvra::contract {

std::vector<ContractCase> ProfileCases();
std::vector<ContractCase> MessageQueueCases();
std::vector<ContractCase> EventCases();
std::vector<ContractCase> MutexCases();
std::vector<ContractCase> RegisteredMessageCases();
std::vector<ContractCase> WindowCases();

// Every case, in the order the runners list them; names are unique.
const std::vector<ContractCase>& AllContractCases();

}  // namespace kelvra::contract
