/*
 * Joins the groups of cases into one table, built at the first call and kept from then on, in the
 * order in which the groups are listed.
 */
#include "contract/contract_cases.h"

namespace kelvra::contract {

const std::vector<ContractCase>& AllContractCases() {
    static const std::vector<ContractCase> cases = [] {
        std::vector<ContractCase> all;
        for (auto group : {ProfileCases, MessageQueueCases, EventCases, MutexCases,
                           RegisteredMessageCases, WindowCases}) {
            for (ContractCase& contractCase : group())
                all.push_back(std::move(contractCase));
        }
        return all;
    }();
    return cases;
}

}  // namespace kelvra::contract
