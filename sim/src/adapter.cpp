/*
 * Plays the adapter's end of the serial line in simulated time. Host bytes go through the decoder
 * and come out as control bytes, answered on the spot, or as frames, which run in the module that
 * owns their command code. Answers wait in an output queue with their times until Deliver hands
 * them to the host. The sequence state links these paths: it keeps the last answer, so a frame
 * sent again is answered from store and not executed twice. One answer at most can be held back as
 * pending, and faults chosen per frame can damage, delay or drop traffic on the way. Modules must
 * be added before their commands arrive, or those commands are refused.
 */
#include "zora/sim/adapter.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "zora/sim/session_module.h"

namespace zora::sim {

namespace {

// Bits flipped by the corruption faults. Any flip is caught: a command byte by the checksum, an
// answer's last byte (a control byte's number, or a reply's checksum) by the host's checks.
constexpr std::uint8_t kCommandFlipMask = 0x10;
constexpr std::uint8_t kAnswerFlipMask = 0x01;
// What a receiver delivers for a byte sent at another rate (parity or framing error).
constexpr std::uint8_t kGarbledByte = 0xFF;

// Builds a log event field by field.
class E {
 public:
  explicit E(EventKind kind) { event_.kind = kind; }
  E& Seq(std::uint8_t v) {
    event_.seq = v;
    return *this;
  }
  E& Code(std::uint8_t v) {
    event_.code = v;
    return *this;
  }
  E& Byte(std::uint8_t v) {
    event_.byte = v;
    return *this;
  }
  E& Detail(std::uint8_t v) {
    event_.detail = v;
    return *this;
  }
  E& Detail32(std::uint32_t v) {
    event_.detail32 = v;
    return *this;
  }
  E& Data(std::vector<std::uint8_t> v) {
    event_.data = std::move(v);
    return *this;
  }
  E& Text(std::string v) {
    event_.text = std::move(v);
    return *this;
  }
  // Moves the event out, so a builder serves for one event only.
  operator Event() { return std::move(event_); }

 private:
  Event event_;
};

}  // namespace

// SessionModule goes in first and takes its codes; a module added later that claims one of them is
// turned away.
Adapter::Adapter(AdapterConfig config)
    : config_(std::move(config)), host_rate_(config_.host_rate), log_(config_.log_capacity) {
  state_.identity = config_.identity;
  state_.rate = config_.rate;
  AddModule(std::make_unique<SessionModule>());
}

Adapter::~Adapter() = default;

// All codes are checked before one is entered, so a refused module leaves the table as it was; it
// is destroyed on return. The continuation code can have no fixed owner, as Execute routes it by
// the last command.
bool Adapter::AddModule(std::unique_ptr<AdapterModule> module) {
  if (!module) return false;
  const auto codes = module->Codes();
  for (auto code : codes) {
    if (owners_[code] != nullptr || code == kContinuationCode) return false;
  }
  for (auto code : codes) owners_[code] = module.get();
  modules_.push_back(std::move(module));
  return true;
}

std::int64_t Adapter::RealNow() const { return config_.real_time_us ? config_.real_time_us() : 0; }

void Adapter::Record(Event event) {
  event.sim_us = clock_.Now();
  event.real_us = RealNow();
  log_.AddEvent(std::move(event));
}

// ---- time ----

std::optional<std::uint64_t> Adapter::NextDeadline() const {
  std::optional<std::uint64_t> next = decoder_.SilenceDeadline();
  // An answer with busy polls left sets no deadline: time alone cannot release it, only status
  // requests can.
  if (pending_ && pending_->busy_left == 0) {
    next = next ? std::min(*next, pending_->ready_us) : pending_->ready_us;
  }
  return next;
}

// Steps from deadline to deadline, so each silence or release gets its own time. With deadlines at
// 500 and 800 and a target of 1000, the first is handled at 500, not at 1000. The deadline is
// asked for anew each round because handling one may set or clear another.
void Adapter::RunDue(std::uint64_t until_us) {
  while (!line_cut_) {
    const auto deadline = NextDeadline();
    if (!deadline || *deadline > until_us) break;
    clock_.AdvanceTo(*deadline);
    const auto expiry = decoder_.Expire(clock_.Now());
    if (expiry != FrameDecoder::Expiry::kNone) OnSilence(expiry);
    TryRelease();
  }
}

void Adapter::AdvanceTo(std::uint64_t us) {
  RunDue(us);
  clock_.AdvanceTo(us);
}

// ---- input ----

void Adapter::Receive(std::span<const std::uint8_t> bytes) {
  for (auto b : bytes) Receive(b);
}

void Adapter::Receive(std::uint8_t byte) {
  // Whatever fell due before this byte must happen first, or the byte could join a frame whose
  // silence limit has already passed.
  RunDue(clock_.Now());
  clock_.Advance(ByteTimeUs(state_.rate));

  std::uint8_t seen = byte;
  if (garble_in_left_ > 0) {
    --garble_in_left_;
    seen = kGarbledByte;
  } else if (!RatesMatch(host_rate_, state_.rate)) {
    seen = kGarbledByte;
  }
  // The byte is logged even when the line is cut; it just goes no further.
  log_.AddByte({Direction::kHostToAdapter, byte, seen, clock_.Now(), RealNow()});
  if (line_cut_) return;

  switch (decoder_.Push(seen, clock_.Now())) {
    case FrameDecoder::Output::kNone:
      break;
    case FrameDecoder::Output::kControl:
      OnControl(seen);
      break;
    case FrameDecoder::Output::kFrameStarted:
      // Each started frame gets a number, a retransmission or a damaged frame too. The faults are
      // looked up now, not when the frame is complete, because a bad length or a silence midway
      // already depends on them.
      ++stats_.frames_received;
      frame_number_ = stats_.frames_received;
      frame_faults_ = faults_.ForFrame(frame_number_);
      break;
    case FrameDecoder::Output::kFrame:
      OnFrame(decoder_.Frame());
      break;
    case FrameDecoder::Output::kBadLength:
      // Only recorded here; the repeat request goes out from OnSilence.
      if (!frame_faults_.drop_command) {
        ++stats_.frames_damaged;
        Record(E(EventKind::kFrameDamaged)
                   .Data({decoder_.Frame().begin(), decoder_.Frame().end()})
                   .Text("length bytes"));
      }
      break;
  }
}

void Adapter::OnSilence(FrameDecoder::Expiry expiry) {
  // A frame the drop fault removed never reached the adapter, so there is nothing to complain of.
  if (frame_faults_.drop_command) return;
  // The other kind of expiry was already counted as damaged when its length bytes came in, so it
  // is not counted twice.
  if (expiry == FrameDecoder::Expiry::kIncomplete) {
    ++stats_.frames_damaged;
    Record(E(EventKind::kFrameDamaged).Text("incomplete"));
  }
  SendRepeatRequest();
}

// Goes through Transmit, so the answer faults of the current frame can drop or corrupt the request
// as well. The answers in OnControl use Send and escape them.
void Adapter::SendRepeatRequest() {
  const auto request = Control(kRepeatRequest, seq_.expected);
  ++stats_.repeat_requests_sent;
  Record(E(EventKind::kRepeatRequested).Byte(request));
  Transmit({request}, frame_faults_);
}

void Adapter::OnControl(std::uint8_t byte) {
  const auto n = NumberOf(byte);
  switch (TypeOf(byte)) {
    case kSyncRequest: {
      ++stats_.sync_requests_answered;
      // A request with number 3 sets last to 3 and expected to 4, and the answer carries 4.
      ResetSequence(n);
      Record(E(EventKind::kSyncAnswered).Seq(n));
      const auto answer = Control(kSyncAnswer, SeqAdd(n, 1));
      Send({&answer, 1});
      return;
    }
    case kStatusRequest: {
      ++stats_.status_requests_answered;
      std::uint8_t answer = 0;
      if (pending_) {
        // Still working: the number the answer will carry, which the host reads as "busy".
        answer = Control(kStatusAnswer, SeqAdd(pending_->seq, 1));
        ++stats_.busy_answers;
        // Each status request uses up one busy answer. With two left, the first request leaves
        // one; the second leaves none, and TryRelease below sends the held answer right behind the
        // status byte if its delay is over.
        if (pending_->busy_left > 0) --pending_->busy_left;
      } else if (seq_.has_stored && n == SeqAdd(seq_.last, 1)) {
        // The host still waits for the answer to `last`, so it was lost: naming `last` makes
        // the host send that frame again, and the retransmission collects the stored answer.
        answer = Control(kStatusAnswer, seq_.last);
      } else {
        answer = Control(kStatusAnswer, seq_.expected);
      }
      Record(E(EventKind::kStatusAnswered).Byte(byte).Detail(answer));
      Send({&answer, 1});
      TryRelease();
      return;
    }
    case kRepeatRequest: {
      ++stats_.repeat_requests_received;
      // Unlike a status request, a repeat request does not count down the busy answers.
      if (pending_) {
        const auto answer = Control(kStatusAnswer, SeqAdd(pending_->seq, 1));
        ++stats_.busy_answers;
        Record(E(EventKind::kRepeatAnswered).Byte(byte).Detail(answer));
        Send({&answer, 1});
      } else if (seq_.has_stored && n == SeqAdd(seq_.last, 1)) {
        ++stats_.answers_repeated;
        Record(E(EventKind::kRepeatAnswered).Byte(byte).Detail(seq_.stored.front()));
        Send(seq_.stored);
      } else {
        // The adapter holds no answer for that number: it never got the frame.
        ++stats_.repeat_requests_sent;
        const auto request = Control(kRepeatRequest, seq_.expected);
        Record(E(EventKind::kRepeatAnswered).Byte(byte).Detail(request));
        Send({&request, 1});
      }
      return;
    }
    case kAcknowledge:
      Record(E(EventKind::kHostAcknowledge).Byte(byte));
      // The new rate waits for the acknowledgement of the reply, so that the reply itself still
      // travels at the old rate. If frame 4 was answered by reply 5, the host must acknowledge
      // with 6; another number leaves the change waiting.
      if (rate_after_host_ack_ && n == seq_.expected) {
        const auto rate = *rate_after_host_ack_;
        rate_after_host_ack_.reset();
        SwitchRate(rate);
      }
      return;
    default:
      // Line noise (0xFF while the rates differ) and anything the host has no business sending.
      Record(E(EventKind::kStrayByte).Byte(byte));
      return;
  }
}

// Forgets everything tied to the old numbering: a held answer is discarded, a waiting rate change
// is dropped, and a continuation has no owner until a new command has run.
void Adapter::ResetSequence(std::uint8_t number) {
  seq_ = Sequence{};
  seq_.last = number;
  seq_.expected = SeqAdd(number, 1);
  pending_.reset();
  rate_after_host_ack_.reset();
  continuation_owner_ = nullptr;
  // After a sync the host may legitimately send the same first frame again.
  last_executed_frame_.clear();
}

void Adapter::SwitchRate(std::uint32_t baud) {
  state_.rate = baud;
  ++stats_.rate_changes;
  // The armed count covers this one rate change: armed with 3, the next three bytes in each
  // direction are garbled, and the count is back at 0 for later changes.
  garble_in_left_ = garble_out_left_ = std::exchange(garble_armed_, 0);
  Record(E(EventKind::kRateChanged).Detail32(baud));
}

// ---- frames ----

void Adapter::RecordFaults(const FrameFaults& faults) {
  for (const auto& fault : faults.List()) {
    ++stats_.faults_injected;
    Record(E(EventKind::kFault)
               .Detail32(static_cast<std::uint32_t>(frame_number_))
               .Text(FaultName(fault)));
  }
}

void Adapter::OnFrame(std::span<const std::uint8_t> received) {
  const auto& faults = frame_faults_;
  RecordFaults(faults);
  // Power loss and garbling take effect even if the same frame is then cut or dropped, so they
  // stand before those checks.
  if (faults.power_loss) state_.chip_power_lost = true;
  if (faults.garble != 0) garble_armed_ = std::max(garble_armed_, faults.garble);
  if (faults.cut) {
    line_cut_ = true;
    // Answers still queued are lost with the line.
    output_.clear();
    return;
  }
  if (faults.drop_command) {
    ++stats_.frames_dropped;
    return;
  }

  // A copy, so that the corruption below leaves the decoder's frame as received.
  std::vector<std::uint8_t> frame(received.begin(), received.end());
  const std::size_t length = frame[2];
  if (faults.corrupt_command) {
    // One byte of data or checksum; the length bytes stay, as the frame's bytes all arrived.
    // With an odd length the last data byte is not covered by the checksum, so it is spared.
    const std::size_t covered_data = length - (length % 2);
    const std::size_t choices = covered_data + kChecksumSize;
    const std::size_t pick = static_cast<std::size_t>(frame_number_ % choices);
    // Picks past the covered data skip over the spared byte. With length 5, four data bytes are
    // covered: pick 3 is the fourth data byte, pick 4 is the first checksum byte at header size +
    // 5.
    const std::size_t index = pick < covered_data
                                  ? kFrameHeaderSize + pick
                                  : kFrameHeaderSize + length + (pick - covered_data);
    frame[index] ^= kCommandFlipMask;
  }
  if (!FrameIntact(frame)) {
    ++stats_.frames_damaged;
    Record(E(EventKind::kFrameDamaged).Data(frame).Text("checksum"));
    SendRepeatRequest();
    return;
  }

  const auto seq = NumberOf(frame[0]);
  const auto code = frame[1];
  const std::span<const std::uint8_t> data(frame.data() + kFrameHeaderSize, length);

  // No answer at all: the host has to poll until the held answer is out. Going on would let a
  // second answer overwrite the pending one.
  if (pending_) {
    ++stats_.frames_ignored;
    Record(E(EventKind::kFrameIgnored).Seq(seq).Code(code));
    return;
  }
  // Stands before the refuse fault and before Execute, so a retransmitted write is never done
  // twice. The replay still goes through Answer, where the retransmission's own faults apply to
  // it.
  if (seq_.has_stored && seq == seq_.last) {
    ++stats_.duplicates_replayed;
    Record(E(EventKind::kDuplicateReplayed).Seq(seq).Code(code));
    Answer(seq, seq_.stored, 0);
    return;
  }
  if (faults.refuse) {
    Refuse(seq, code, data, "fault");
    return;
  }
  Execute(seq, code, data, frame);
}

void Adapter::Execute(std::uint8_t seq, std::uint8_t code, std::span<const std::uint8_t> data,
                      std::span<const std::uint8_t> frame) {
  // The continuation code goes to the module that last executed a command. After a sync there is
  // none, and the frame is refused as unknown.
  AdapterModule* module = code == kContinuationCode ? continuation_owner_ : owners_[code];
  if (module == nullptr) {
    Refuse(seq, code, data, "unknown command");
    return;
  }
  CommandContext context(state_, clock_, code, seq);
  auto result = module->Execute(context, data);
  // The command time passes for refused commands too.
  clock_.Advance(config_.command_time_us);
  if (result.GetKind() == CommandResult::Kind::kRefuse) {
    Refuse(seq, code, data, std::string(module->Name()) + " refused");
    return;
  }
  if (result.Data().size() > kMaxFrameData) {
    Refuse(seq, code, data, "reply too long");
    return;
  }
  // A continuation leaves the owner as it is, so several can follow one command.
  if (code != kContinuationCode) continuation_owner_ = module;

  ++stats_.commands_executed;
  ++stats_.executed_by_code[code];
  stats_.chip_time_us += context.ChipTimeUs();
  // The same bytes, number included, executed twice in a row: this counts cases the duplicate
  // check in OnFrame did not catch.
  if (std::equal(frame.begin(), frame.end(), last_executed_frame_.begin(),
                 last_executed_frame_.end())) {
    ++stats_.executed_twice;
  }
  last_executed_frame_.assign(frame.begin(), frame.end());
  // The chip time is capped at the 32-bit maximum, so a very long one does not wrap to a small
  // number.
  Record(E(EventKind::kFrameExecuted)
             .Seq(seq)
             .Code(code)
             .Detail32(static_cast<std::uint32_t>(
                 std::min<std::uint64_t>(context.ChipTimeUs(),
                                         std::numeric_limits<std::uint32_t>::max())))
             .Data({data.begin(), data.end()}));

  std::vector<std::uint8_t> answer;
  // An acknowledgement uses up one number, a reply frame two. For frame 4, both answers carry 5;
  // the next frame is then expected as 5 after an acknowledgement and as 6 after a reply.
  if (result.GetKind() == CommandResult::Kind::kAcknowledgement) {
    answer = {Control(kAcknowledge, SeqAdd(seq, 1))};
    seq_.expected = SeqAdd(seq, 1);
  } else {
    answer = BuildReplyFrame(SeqAdd(seq, 1), result.Data());
    seq_.expected = SeqAdd(seq, 2);
  }
  // Stored before it is sent, so an answer that a fault drops or corrupts can still be fetched by
  // a repeat request or a retransmission.
  seq_.last = seq;
  seq_.has_stored = true;
  seq_.stored = answer;
  if (context.RateRequest()) rate_after_host_ack_ = context.RateRequest();
  Answer(seq, std::move(answer), delays_[code]);
}

void Adapter::Refuse(std::uint8_t seq, std::uint8_t code, std::span<const std::uint8_t> data,
                     std::string reason) {
  // Nothing was executed: `last` and the stored answer stay, and since the host keeps its
  // number after an error byte, the next frame is expected with the refused frame's number.
  ++stats_.commands_refused;
  Record(E(EventKind::kFrameRefused)
             .Seq(seq)
             .Code(code)
             .Data({data.begin(), data.end()})
             .Text(std::move(reason)));
  seq_.expected = seq;
  // The error byte for frame 4 carries 5, while 4 stays the expected number.
  Answer(seq, {Control(kErrorByte, SeqAdd(seq, 1))}, 0);
}

void Adapter::Answer(std::uint8_t seq, std::vector<std::uint8_t> bytes, std::uint64_t delay_us) {
  if (frame_faults_.busy > 0 || delay_us > 0) {
    // The faults are kept with the answer because another frame may start, and replace
    // frame_faults_, before the release.
    pending_ =
        Pending{seq, std::move(bytes), frame_faults_.busy, clock_.Now() + delay_us, frame_faults_};
    return;
  }
  Transmit(std::move(bytes), frame_faults_);
}

// Both conditions must hold: no busy answers left and the delay over. It is called after each
// status request and after each deadline, since either can meet the last one.
void Adapter::TryRelease() {
  if (!pending_ || pending_->busy_left > 0 || clock_.Now() < pending_->ready_us) return;
  auto done = std::move(*pending_);
  pending_.reset();
  Record(E(EventKind::kAnswerReleased).Seq(done.seq));
  Transmit(std::move(done.answer), done.faults);
}

// Works on its own copy of the bytes, so the flip does not reach the stored answer.
void Adapter::Transmit(std::vector<std::uint8_t> bytes, const FrameFaults& faults) {
  if (faults.drop_answer) return;
  if (faults.corrupt_answer && !bytes.empty()) bytes.back() ^= kAnswerFlipMask;
  Send(bytes);
}

void Adapter::Send(std::span<const std::uint8_t> bytes) {
  if (line_cut_) return;
  for (auto b : bytes) {
    // The clock moves on by one byte time per byte, which spaces the bytes as on a real line. Each
    // keeps the rate it was sent at, so a later rate change does not alter bytes already queued.
    clock_.Advance(ByteTimeUs(state_.rate));
    bool garbled = false;
    if (garble_out_left_ > 0) {
      --garble_out_left_;
      garbled = true;
    }
    output_.push_back({b, clock_.Now(), state_.rate, garbled});
  }
}

// ---- output ----

std::optional<std::uint64_t> Adapter::NextOutputTime() const {
  if (output_.empty()) return std::nullopt;
  return output_.front().sim_us;
}

std::vector<std::uint8_t> Adapter::Deliver(std::uint64_t until_us) {
  std::vector<std::uint8_t> out;
  // The queue is in time order because the clock moves on with each byte sent; looking at the
  // front is enough.
  while (!output_.empty() && output_.front().sim_us <= until_us) {
    const auto tx = output_.front();
    output_.pop_front();
    // The sending rate is compared with the host's rate at delivery, so a host that switches too
    // early or too late gets garbled bytes. The log keeps both the sent and the seen value.
    const bool lost = tx.garbled || !RatesMatch(tx.rate, host_rate_);
    const auto seen = lost ? kGarbledByte : tx.value;
    log_.AddByte({Direction::kAdapterToHost, tx.value, seen, tx.sim_us, RealNow()});
    out.push_back(seen);
  }
  return out;
}

}  // namespace zora::sim
