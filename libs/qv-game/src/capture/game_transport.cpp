#include "qv/game/game_transport.hpp"

namespace qv::game {

codec::PackValue map_request_payload(std::span<const codec::Int> chunk_ids) {
  codec::Array ids;
  codec::Array zeros;
  ids.reserve(chunk_ids.size());
  zeros.reserve(chunk_ids.size());
  for (codec::Int id : chunk_ids) {
    ids.emplace_back(id);
    zeros.emplace_back(codec::Int{0});
  }
  return codec::PackValue(codec::Array{codec::PackValue(std::move(ids)), codec::PackValue(std::move(zeros)),
                                       codec::PackValue(codec::Array{}), codec::PackValue(codec::Array{})});
}

codec::PackValue id_list_payload(std::span<const codec::Int> ids) {
  codec::Array items;
  items.reserve(ids.size());
  for (codec::Int id : ids) items.emplace_back(id);
  return codec::PackValue(codec::Array{codec::PackValue(std::move(items))});
}

}  // namespace qv::game
