#pragma once
// DNS wire format, as far as the local proxy needs it: the first question of a query, the answers the proxy
// builds itself, and the records of one type in a resolver's answer section. Every reader here takes
// hostile bytes: nothing is read past the end of the message, and nothing here allocates more than a small
// multiple of the message's own size.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sentrelle {

namespace dns {
inline constexpr size_t tailleEntete = 12;
inline constexpr uint16_t typeA = 1;
inline constexpr uint16_t typeAAAA = 28;
inline constexpr uint8_t noError = 0;
inline constexpr uint8_t formErr = 1;
inline constexpr uint8_t servFail = 2;
inline constexpr uint8_t nxDomain = 3;
// The largest message a TCP length prefix can frame.
inline constexpr size_t tailleMaxMessage = 65535;
}  // namespace dns

struct QuestionDNS {
    // Labels joined with ".", in lower case (ASCII letters only, as DNS compares names); the root is "".
    std::string nom;
    uint16_t type = 0;
    // Offset just past QCLASS.
    size_t fin = 0;

    bool operator==(const QuestionDNS&) const = default;
};

// The first question of a message, or nothing when the message is shorter than a header, has no question,
// or its name is not a plain sequence of labels (compression pointer, label over 63 bytes, cut short), or
// QTYPE and QCLASS are missing.
std::optional<QuestionDNS> lireQuestionDNS(std::string_view message);

// An answer of the proxy's own to `requete`: the query's id, opcode and RD; QR and RA set; the response
// code; with a question, the query's question bytes echoed as they were sent, then one record per answer
// (name pointer to the question, class IN, TTL 300). A query shorter than a header gives an empty text.
std::string construireReponseDNS(std::string_view requete, const std::optional<QuestionDNS>& question,
                                 uint8_t codeReponse,
                                 const std::vector<std::pair<uint16_t, std::string>>& reponses = {});

// The data of the answer records of one type, walking ANCOUNT records from `debut`. The walk stops, keeping
// what it found, at the first record that would run past the end of the message.
std::vector<std::string> extraireReponses(std::string_view message, size_t debut, uint16_t type);

// The 12-byte FORMERR header the proxy sends for a query whose question it cannot read.
std::string reponseFormErr(std::string_view requete);

// A recursive query (RD set, one question, class IN) for a name given as text; empty pieces between dots
// are dropped. Nothing when a label is longer than 63 bytes.
std::optional<std::string> construireRequeteDNS(uint16_t id, std::string_view nom, uint16_t type);

}  // namespace sentrelle
