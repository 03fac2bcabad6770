"""Float swaps over the real endpoints against fake venues speaking their documented APIs: a
THORChain thornode (quotes and transaction status) and a KyberSwap aggregator, beside the fake
Esplora and Ethereum nodes of the float tests. Quotes pass or fail their guards, a BTC swap is
paid with the memo in an OP_RETURN output (decoded and its signature checked here), recorded only
once the node took it, and followed at THORChain until it is done. Swaps paid in a token approve
the spender for exactly the amount (unless its allowance covers it) before the swap is sent."""
import json
import sqlite3
import urllib.parse
import unittest

from engine_harness import EngineTestCase, WebSocket, get_json, post_json, serve_http, sign_in
from ethereum_keccak import keccak256
from test_float import (BTC_ADDRESS, EMAIL, GWEI, N, PASS, SendingNodes, as_int, bip143_digest, der_rs,
                        eth_address_of, lift_x, parse_segwit_tx, recover, rlp_decode, rlp_encode,
                        segwit_program, verify)

# THORChain's inbound vaults and Ethereum router for this test.
VAULT = BTC_ADDRESS
ETH_VAULT = "0x" + "11" * 20
ROUTER = "0x" + "22" * 20
KYBER_ROUTER = "0x6131B5fae19EA4f9D964eAc0408E4408b66337b5"
KYBER_CALL = "0xe21fd0e9" + "ab" * 100
USDC = "0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48"
APPROVE = "095ea7b3"


class FakeVenues(SendingNodes):
    """thornode under /thor, KyberSwap's aggregator under /kyber, and the float's nodes."""
    quotes = []
    estimated = []
    builds = []
    receipts = {}
    kyber_router = KYBER_ROUTER
    status = {}  # tx hash → the status answer
    allowance = 0  # what allowance(owner, spender) answers for any token
    token_calls = []
    refuse_swap = False  # the node refuses every transaction but an approval

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        if url.path == "/thor/thorchain/quote/swap":
            FakeVenues.quotes.append(query)
            amount = int(query["amount"])
            from_eth = query["from_asset"].startswith("ETH.")
            # 24.5 ETH per BTC (0.0392 BTC per ETH the other way), a dollar token at 50,000 per BTC,
            # in 1e-8 units; the limit 4 % below.
            out = (amount * 392 // 10000 if query["from_asset"] == "ETH.ETH"
                   else amount // 50000 if from_eth else amount * 245 // 10)
            self.answer({
                "inbound_address": ETH_VAULT if from_eth else VAULT,
                "router": ROUTER if from_eth else None,
                "memo": "=:%s:%s:%d/1/0" % ("BTC.BTC" if from_eth else "ETH.ETH", query["destination"],
                                            out * 96 // 100),
                "expected_amount_out": str(out),
                "fees": {"asset": "ETH.ETH", "outbound": "240000", "total_bps": 85},
                "recommended_min_amount_in": "100000",
                "dust_threshold": "10000",
                "expiry": 4102444800,
                "total_swap_seconds": 1200,
                "warning": "Do not cache this response. Do not send funds after the expiry.",
                "notes": "First output should be to inbound_address, second a memo.",
            })
        elif url.path.startswith("/thor/thorchain/tx/status/"):
            answer = FakeVenues.status.get(url.path.rsplit("/", 1)[1])
            if answer is None:
                self.send_error(404)
            else:
                self.answer(answer)
        elif url.path == "/kyber/ethereum/api/v1/routes":
            FakeVenues.quotes.append(query)
            # 1,990 USDC for 0.2 ether; ether at 2,000 dollars less 1 % for a dollar token.
            out = ("1990000000" if query["tokenOut"].lower() == USDC
                   else str(int(query["amountIn"]) * 10**12 * 99 // 100 // 2000))
            self.answer({"code": 0, "message": "successfully", "data": {
                "routeSummary": {"tokenIn": query["tokenIn"], "amountIn": query["amountIn"],
                                 "tokenOut": query["tokenOut"], "amountOut": out},
                "routerAddress": "0x6131B5fae19EA4f9D964eAc0408E4408b66337b5"}})
        else:
            super().do_GET()

    def do_POST(self):
        if self.path == "/kyber/ethereum/api/v1/route/build":
            body = json.loads(self.rfile.read(int(self.headers["Content-Length"])))
            FakeVenues.builds.append(body)
            summary = body["routeSummary"]
            return self.answer({"code": 0, "message": "successfully", "data": {
                "amountIn": summary["amountIn"], "amountOut": summary["amountOut"], "gas": "150000",
                "data": KYBER_CALL, "routerAddress": FakeVenues.kyber_router,
                "transactionValue": "0" if summary["tokenIn"].lower() == USDC else summary["amountIn"]}})
        if self.path != "/rpc":
            return super().do_POST()
        body = json.loads(self.rfile.read(int(self.headers["Content-Length"])))
        results = {"eth_chainId": "0x1", "eth_getTransactionCount": "0x3", "eth_getBalance": hex(10**18),
                   "eth_maxPriorityFeePerGas": hex(GWEI), "eth_estimateGas": hex(80000),
                   "eth_getBlockByNumber": {"number": "0x10", "baseFeePerGas": hex(20 * GWEI)}}
        method = body.get("method")
        if method == "eth_estimateGas":
            FakeVenues.estimated.append(body["params"][0])
        if method == "eth_getTransactionReceipt":
            result = FakeVenues.receipts.get(body["params"][0])
        elif method == "eth_call":
            call = body["params"][0]
            FakeVenues.token_calls.append(call)
            word = FakeVenues.allowance if call["data"].startswith("0xdd62ed3e") else 10**12
            result = "0x%064x" % word
        elif method == "eth_sendRawTransaction":
            raw = bytes.fromhex(body["params"][0][2:])
            tx_hash = "0x" + keccak256(raw).hex()
            approval = rlp_decode(raw[1:])[7][:4].hex() == APPROVE
            if FakeVenues.refuse_swap and not approval:
                return self.answer({"jsonrpc": "2.0", "id": body["id"],
                                    "error": {"code": -32000, "message": "insufficient allowance"}})
            SendingNodes.broadcast.append(("ETH", body["params"][0]))
            if approval:  # mined at once
                FakeVenues.receipts[tx_hash] = {"transactionHash": tx_hash, "status": "0x1"}
            result = tx_hash
        else:
            result = results.get(method)
        self.answer({"jsonrpc": "2.0", "id": body["id"], "result": result})


class FloatSwaps(EngineTestCase):
    def serve_venues(self):
        return "http://127.0.0.1:%d" % serve_http(self, FakeVenues)

    def open_float(self, settings):
        with self.engine():
            self.create_vault("home.sqlite", email=EMAIL)
        engine = self.engine().start().wait_ready()
        self.token = sign_in(EMAIL, "")["access_token"]
        self.post("/create", {"Passphrase": PASS})
        self.own = get_json("/api/float/status?balances=false", token=self.token)
        engine.stop()
        with sqlite3.connect(self.vault_path("home.sqlite")) as db:
            db.executemany("INSERT INTO settings (Propertyname, Value) VALUES (?, ?)", settings)
            db.executemany("INSERT INTO rates (Symbol, C1, C2, Ratebid, Rateask, Lastupdate) VALUES (?, ?, ?, ?, ?, ?)", [
                ("BTCUSD", "BTC", "USD", "50000", "50001", "2026-02-01T00:00:00Z"),
                ("ETHUSD", "ETH", "USD", "2000", "2001", "2026-02-01T00:00:00Z"),
            ])
        engine = self.engine().start().wait_ready()
        self.addCleanup(engine.stop)
        self.token = sign_in(EMAIL, "")["access_token"]
        return engine

    def post(self, path, body, expect=200):
        return post_json("/api/float" + path, body, token=self.token, expect=expect)

    def ask(self, source, target, amount, slippage=400, **extra):
        return dict({"From": source, "To": target, "Amount": amount, "DestinationAllowlistId": None,
                     "SlippageBps": slippage}, **extra)

    def sent_eth(self, count):
        """The last `count` Ethereum transactions broadcast: nonce, to, value, data, each checked to
        be signed by the float's own key."""
        out = []
        for chain, raw_hex in SendingNodes.broadcast[-count:]:
            self.assertEqual(chain, "ETH")
            fields = rlp_decode(bytes.fromhex(raw_hex[2:])[1:])
            nonce, to, value, data, parity, r, s_ = fields[1], fields[5], fields[6], fields[7], *fields[9:]
            signer = recover(keccak256(b"\x02" + rlp_encode(fields[:9])), as_int(r), as_int(s_), as_int(parity))
            self.assertEqual(eth_address_of(signer), self.own["EthAddress"].lower())
            out.append((as_int(nonce), "0x" + to.hex(), as_int(value), data))
        return out

    def with_allowance(self, allowance, refuse_swap=False):
        FakeVenues.allowance, FakeVenues.refuse_swap = allowance, refuse_swap
        self.addCleanup(setattr, FakeVenues, "allowance", 0)
        self.addCleanup(setattr, FakeVenues, "refuse_swap", False)

    def test_quotes_pass_or_fail_their_guards(self):
        base = self.serve_venues()
        self.open_float([("FloatWallet.ThorchainHost", base + "/thor/"),
                         ("FloatWallet.KyberSwapUrl", base + "/kyber")])
        q = self.post("/swap/quote", self.ask("BTC", "ETH", 0.1))
        self.assertTrue(q["Allowed"], q["RejectReason"])
        # 0.1 BTC ($5000) for 2.45 ETH ($4900): $100 or 200 bps against mid.
        self.assertEqual((q["AmountIn"], q["ExpectedOut"], q["MinOut"]), ("0.1", "2.45", "2.352"))
        self.assertEqual((q["ExpectedOutUsd"], q["CostUsd"], q["CostVsMidBps"]), ("4900.00", "100.00", 200))
        self.assertEqual((q["Venue"], q["ThorchainFeeBps"], q["EstimatedSeconds"]), ("THORChain", 85, 1200))
        self.assertEqual(q["Destination"], self.own["EthAddress"])
        self.assertEqual(q["Warnings"], ["First output should be to inbound_address, second a memo."])
        asked = FakeVenues.quotes[-1]
        self.assertEqual((asked["from_asset"], asked["to_asset"], asked["amount"], asked["destination"],
                          asked["tolerance_bps"]), ("BTC.BTC", "ETH.ETH", "10000000", self.own["EthAddress"], "400"))

        refusals = [
            (self.ask("BTC", "ETH", 0.0005), "The amount is below the venue's recommended minimum of 0.001 BTC"),
            (self.ask("BTC", "ETH", 0.1, slippage=2000), "A slippage above 1000 bps"),
        ]
        for ask, reason in refusals:
            answer = self.post("/swap/quote", ask)
            self.assertFalse(answer["Allowed"], ask)
            self.assertTrue(answer["RejectReason"].startswith(reason), answer["RejectReason"])
        eth = self.post("/swap/quote", self.ask("ETH", "USDC", 1))
        self.assertTrue(eth["Allowed"], eth["RejectReason"])
        kyber = FakeVenues.quotes[-1]
        self.assertEqual((kyber["tokenIn"], kyber["tokenOut"], kyber["amountIn"]),
                         ("0xEeeeeEeeeEeEeeEeEeEeeEEEeeeeEeeeeeeeEEeE", "0xA0b86991c6218b36c1d19D4a2e9Eb0cE3606eB48",
                          "1000000000000000000"))
        self.assertEqual((eth["Venue"], eth["ExpectedOut"], eth["CostUsd"], eth["CostVsMidBps"]),
                         ("KyberSwap", "1990", "10.00", 50))

        for ask, code in [(self.ask("PAXG", "ETH", 1), "float.swap_pair"),
                          (self.ask("BTC", "ETH", 0.1, DestinationAllowlistId=3), "float.swap_destination"),
                          (self.ask("BTC", "ETH", 0), "float.bad_amount"),
                          (self.ask("BTC", "ETH", 0.000000001), "float.amount_precision"),
                          (self.ask("BTC", "ETH", 0.1, slippage=0), "float.bad_slippage"),
                          (self.ask("BTC", "DOGE", 1), "float.bad_asset")]:
            self.assertEqual(self.post("/swap/quote", ask, expect=400)["code"], code, ask)

    def test_without_a_venue_nothing_is_quoted_or_sent(self):
        self.open_float([("FloatWallet.ThorchainHost", ""), ("FloatWallet.KyberSwapUrl", "")])
        q = self.post("/swap/quote", self.ask("BTC", "ETH", 0.1))
        self.assertFalse(q["Allowed"])
        self.assertEqual(q["RejectReason"], "No THORChain address is set for the float (Settings, Float wallet), "
                                            "so no quote can be made.")
        self.assertIsNone(q["ExpectedOut"])
        self.assertEqual(self.post("/swap", dict(self.ask("BTC", "ETH", 0.1), Passphrase=PASS), expect=409)["code"],
                         "float.no_node")
        self.assertEqual(get_json("/api/float/swaps", token=self.token), [])

    def test_btc_swap_is_paid_with_its_memo_recorded_and_tracked_to_done(self):
        base = self.serve_venues()
        engine = self.open_float([("FloatWallet.ThorchainHost", base + "/thor"),
                                  ("FloatWallet.BitcoinApiUrl", base + "/esplora")])
        hub = WebSocket("/hub/dashboard?access_token=" + self.token)
        self.addCleanup(hub.close)
        # All of the float's 0.03 confirmed BTC cannot also pay the fee: quoted for what fits.
        whole = self.post("/swap/quote", self.ask("BTC", "USDC", 0.03))
        lowered = round(float(whole["AmountIn"]) * 10**8)
        self.assertTrue(2_990_000 < lowered < 3_000_000, whole["AmountIn"])
        self.assertIn("The amount was lowered to what the float's confirmed bitcoin covers after the network fee.",
                      whole["Warnings"])
        swap = dict(self.ask("BTC", "ETH", 0.01), Passphrase="wrong")
        self.assertEqual(self.post("/swap", swap, expect=403)["code"], "float.wrong_passphrase")
        self.assertEqual(SendingNodes.broadcast, [])

        sent = self.post("/swap", dict(swap, Passphrase=PASS))
        self.assertEqual(len(SendingNodes.broadcast), 1)
        chain, raw_hex = SendingNodes.broadcast[0]
        tx = parse_segwit_tx(bytes.fromhex(raw_hex))
        memo = ("=:ETH.ETH:%s:23520000/1/0" % self.own["EthAddress"]).encode()
        own = b"\x00\x14" + segwit_program(self.own["BtcAddress"])
        # The vault first, then the memo, then the change back to the float.
        self.assertEqual(tx["outputs"][0], {"value": 1_000_000, "script": b"\x00\x14" + segwit_program(VAULT)})
        self.assertEqual(tx["outputs"][1], {"value": 0, "script": b"\x6a" + bytes([len(memo)]) + memo})
        self.assertEqual(tx["outputs"][2]["script"], own)
        spent = 2_000_000
        fee = spent - sum(o["value"] for o in tx["outputs"])
        sig, key = tx["inputs"][0]["witness"]
        r, s = der_rs(sig)
        self.assertLessEqual(s, N // 2)
        self.assertTrue(verify(lift_x(int.from_bytes(key[1:], "big"), key[0] == 3),
                               bip143_digest(tx, 0, segwit_program(self.own["BtcAddress"]), spent), r, s))
        self.assertEqual(sent["NetworkFee"], "0.%08d" % fee)
        hub.recv_json_until(lambda f: f.get("Type") == 17)

        # THORChain has not seen it yet: pending.
        rows = get_json("/api/float/swaps?count=10", token=self.token)
        self.assertEqual(len(rows), 1)
        row = rows[0]
        self.assertEqual((row["FromAsset"], row["ToAsset"], row["AmountIn"], row["ExpectedOut"], row["Status"],
                          row["Venue"], row["NetworkFeeAsset"]), ("BTC", "ETH", "0.01", "0.245", 3, 1, "BTC"))
        txid = sent["InboundTxHash"]
        self.assertEqual(row["InboundTxHash"], txid)
        self.assertIsNone(row["OutAmount"])
        # $5 network fee rounded up, plus the $10 the quote cost against mid.
        self.assertEqual(row["FeesUsd"], "%.2f" % (10 + -(-fee * 50000 // 10**6) / 100))

        FakeVenues.status[txid.upper()] = {
            "out_txs": [{"memo": "OUT:" + txid.upper(), "coins": [{"asset": "ETH.ETH", "amount": "24400000"}]}],
            "stages": {"inbound_observed": {"completed": True}, "swap_finalised": {"completed": True},
                       "outbound_signed": {"completed": True}}}
        row = get_json("/api/float/swaps", token=self.token)[0]
        self.assertEqual((row["Status"], row["OutAmount"]), (5, "0.244"))
        self.assertEqual(row["Message"], "THORChain paid the swap out to the float.")

        # The day's cap counts swaps: $500 spent, another $10 000 would pass it.
        over = self.post("/swap", dict(self.ask("BTC", "ETH", 0.2), Passphrase=PASS), expect=409)
        self.assertEqual(over["code"], "float.swap_over_cap")
        self.assertIn("$500.00 left today", over["detail"])
        self.assertEqual(len(SendingNodes.broadcast), 1)
        # A node that refuses the payment: nothing recorded.
        SendingNodes.refuse = True
        try:
            self.assertEqual(self.post("/swap", dict(self.ask("BTC", "ETH", 0.001), Passphrase=PASS),
                                       expect=409)["code"], "float.node_refused")
        finally:
            SendingNodes.refuse = False
        self.assertEqual(len(get_json("/api/float/swaps", token=self.token)), 1)
        engine.stop()
        self.assertNotIn(PASS, "\n".join(engine.lines))

    def test_eth_swap_calls_the_thorchain_router_with_the_memo(self):
        base = self.serve_venues()
        self.open_float([("FloatWallet.ThorchainHost", base + "/thor"),
                         ("FloatWallet.EthereumRpcUrl", base + "/rpc")])
        q = self.post("/swap/quote", self.ask("ETH", "BTC", 0.1))
        self.assertTrue(q["Allowed"], q["RejectReason"])
        self.assertEqual((q["ExpectedOut"], q["Destination"]), ("0.00392", self.own["BtcAddress"]))
        sent = self.post("/swap", dict(self.ask("ETH", "BTC", 0.1), Passphrase=PASS))
        chain, raw_hex = SendingNodes.broadcast[-1]
        self.assertEqual(chain, "ETH")
        raw = bytes.fromhex(raw_hex[2:])
        fields = rlp_decode(raw[1:])
        chain_id, nonce, tip, max_fee, gas, to, value, data, access, parity, r, s_ = fields
        self.assertEqual((as_int(nonce), as_int(gas), "0x" + to.hex(), as_int(value)), (3, 100000, ROUTER, 10**17))
        memo = ("=:BTC.BTC:%s:%d/1/0" % (self.own["BtcAddress"], 392000 * 96 // 100)).encode()
        # depositWithExpiry(vault, ether, amount, memo, expiry), each argument in its ABI word.
        self.assertEqual(data[:4].hex(), keccak256(b"depositWithExpiry(address,address,uint256,string,uint256)")[:4].hex())
        words = [data[4 + 32 * i:36 + 32 * i] for i in range((len(data) - 4) // 32)]
        self.assertEqual(words[0][12:].hex(), ETH_VAULT[2:])
        self.assertEqual((as_int(words[1]), as_int(words[2]), as_int(words[3]), as_int(words[4])),
                         (0, 10**17, 160, 4102444800))
        self.assertEqual(data[4 + 6 * 32:4 + 6 * 32 + as_int(words[5])], memo)
        self.assertEqual(FakeVenues.estimated[-1]["data"], "0x" + data.hex())
        signer = recover(keccak256(b"\x02" + rlp_encode(fields[:9])), as_int(r), as_int(s_), as_int(parity))
        self.assertEqual(eth_address_of(signer), self.own["EthAddress"].lower())
        row = get_json("/api/float/swaps", token=self.token)[0]
        self.assertEqual((row["InboundTxHash"], row["NetworkFeeAsset"], row["NetworkFee"], row["Status"]),
                         ("0x" + keccak256(raw).hex(), "ETH", "0.00168", 3))
        self.assertEqual(sent["InboundTxHash"], row["InboundTxHash"])
        # The whole ether balance cannot also pay the gas: the quote keeps the fee back and says so.
        whole = self.post("/swap/quote", self.ask("ETH", "BTC", 1))
        self.assertTrue(whole["Allowed"], whole["RejectReason"])
        self.assertEqual(whole["AmountIn"], "0.98975")  # 1 ETH less (2 × 20 + 1) gwei for 250,000 gas
        self.assertIn("The amount was lowered to what the float's ether covers after the network fee.",
                      whole["Warnings"])
        # A token is named as the deposit's asset and approved to the router first.
        before = len(SendingNodes.broadcast)
        self.post("/swap", dict(self.ask("USDC", "BTC", 100), Passphrase=PASS))
        self.assertEqual(len(SendingNodes.broadcast), before + 2)
        (approve_nonce, approve_to, approve_value, approve), (nonce, to, value, data) = self.sent_eth(2)
        self.assertEqual((approve_nonce, approve_to, approve_value), (3, USDC, 0))
        self.assertEqual(approve.hex(), APPROVE + "00" * 12 + ROUTER[2:] + "%064x" % (100 * 10**6))
        self.assertEqual((nonce, to, value), (4, ROUTER, 0))
        words = [data[4 + 32 * i:36 + 32 * i] for i in range(5)]
        self.assertEqual((words[0][12:].hex(), words[1][12:].hex(), as_int(words[2])),
                         (ETH_VAULT[2:], USDC[2:], 100 * 10**6))
        row = get_json("/api/float/swaps", token=self.token)[0]
        self.assertEqual((row["FromAsset"], row["AmountIn"], row["NetworkFeeAsset"]), ("USDC", "100", "ETH"))

    def test_eth_swap_through_kyberswap_calls_the_router_it_built_and_is_followed_on_chain(self):
        base = self.serve_venues()
        self.open_float([("FloatWallet.KyberSwapUrl", base + "/kyber"),
                         ("FloatWallet.EthereumRpcUrl", base + "/rpc")])
        # A built call for another router than the quote's is refused before anything is signed.
        FakeVenues.kyber_router = "0x" + "33" * 20
        before = len(SendingNodes.broadcast)
        self.assertEqual(self.post("/swap", dict(self.ask("ETH", "USDC", 0.2), Passphrase=PASS), expect=409)["code"],
                         "float.venue_build_mismatch")
        self.assertEqual(len(SendingNodes.broadcast), before)
        FakeVenues.kyber_router = KYBER_ROUTER

        sent = self.post("/swap", dict(self.ask("ETH", "USDC", 0.2), Passphrase=PASS))
        build = FakeVenues.builds[-1]
        self.assertEqual((build["sender"], build["recipient"], build["slippageTolerance"]),
                         (self.own["EthAddress"], self.own["EthAddress"], 400))
        self.assertEqual(build["routeSummary"]["amountIn"], str(2 * 10**17))
        chain, raw_hex = SendingNodes.broadcast[-1]
        raw = bytes.fromhex(raw_hex[2:])
        fields = rlp_decode(raw[1:])
        to, value, data = fields[5], fields[6], fields[7]
        self.assertEqual(("0x" + to.hex(), as_int(value), "0x" + data.hex()),
                         (KYBER_ROUTER.lower(), 2 * 10**17, KYBER_CALL))
        tx_hash = "0x" + keccak256(raw).hex()
        self.assertEqual(sent["InboundTxHash"], tx_hash)
        row = get_json("/api/float/swaps", token=self.token)[0]
        self.assertEqual((row["Venue"], row["Status"], row["Message"]), (8, 3, "The swap is waiting to be mined."))
        FakeVenues.receipts[tx_hash] = {"transactionHash": tx_hash, "status": "0x1"}
        row = get_json("/api/float/swaps", token=self.token)[0]
        self.assertEqual((row["Status"], row["Message"], row["ExpectedOut"]),
                         (5, "The swap went through on Ethereum.", "1990"))

    def test_usdc_swap_through_kyberswap_approves_the_router_exactly_then_swaps(self):
        base = self.serve_venues()
        self.open_float([("FloatWallet.KyberSwapUrl", base + "/kyber"),
                         ("FloatWallet.EthereumRpcUrl", base + "/rpc")])
        self.with_allowance(10**6)  # one dollar already allowed: not enough
        q = self.post("/swap/quote", self.ask("USDC", "ETH", 100))
        self.assertTrue(q["Allowed"], q["RejectReason"])
        before = len(SendingNodes.broadcast)
        sent = self.post("/swap", dict(self.ask("USDC", "ETH", 100), Passphrase=PASS))
        self.assertEqual(len(SendingNodes.broadcast), before + 2)
        self.assertEqual(FakeVenues.builds[-1]["routeSummary"]["tokenIn"].lower(), USDC)
        allowance = FakeVenues.token_calls[-1]
        self.assertEqual((allowance["to"].lower(), allowance["data"]),
                         (USDC, "0xdd62ed3e" + "00" * 12 + self.own["EthAddress"][2:].lower()
                          + "00" * 12 + KYBER_ROUTER[2:].lower()))
        (approve_nonce, approve_to, approve_value, approve), (nonce, to, value, data) = self.sent_eth(2)
        self.assertEqual((approve_nonce, approve_to, approve_value), (3, USDC, 0))
        self.assertEqual(approve.hex(), APPROVE + "00" * 12 + KYBER_ROUTER[2:].lower() + "%064x" % (100 * 10**6))
        self.assertEqual((nonce, to, value, "0x" + data.hex()), (4, KYBER_ROUTER.lower(), 0, KYBER_CALL))
        swap_hash = "0x" + keccak256(bytes.fromhex(SendingNodes.broadcast[-1][1][2:])).hex()
        self.assertEqual(sent["InboundTxHash"], swap_hash)
        row = get_json("/api/float/swaps", token=self.token)[0]
        self.assertEqual((row["FromAsset"], row["ToAsset"], row["InboundTxHash"], row["NetworkFeeAsset"]),
                         ("USDC", "ETH", swap_hash, "ETH"))
        # Both transactions' fees, in ether: (20 + 1) gwei for 80,000 gas each.
        self.assertEqual(row["NetworkFee"], "0.00336")

    def test_token_swap_within_the_allowance_sends_no_approval(self):
        base = self.serve_venues()
        self.open_float([("FloatWallet.KyberSwapUrl", base + "/kyber"),
                         ("FloatWallet.EthereumRpcUrl", base + "/rpc")])
        self.with_allowance(100 * 10**6)
        before = len(SendingNodes.broadcast)
        self.post("/swap", dict(self.ask("USDC", "ETH", 100), Passphrase=PASS))
        self.assertEqual(len(SendingNodes.broadcast), before + 1)
        [(nonce, to, value, data)] = self.sent_eth(1)
        self.assertEqual((nonce, to, value, "0x" + data.hex()), (3, KYBER_ROUTER.lower(), 0, KYBER_CALL))

    def test_swap_refused_after_the_approval_records_nothing_and_says_the_approval_stays(self):
        base = self.serve_venues()
        self.open_float([("FloatWallet.KyberSwapUrl", base + "/kyber"),
                         ("FloatWallet.EthereumRpcUrl", base + "/rpc")])
        self.with_allowance(0, refuse_swap=True)
        before = len(SendingNodes.broadcast)
        problem = self.post("/swap", dict(self.ask("USDC", "ETH", 100), Passphrase=PASS), expect=409)
        self.assertEqual(len(SendingNodes.broadcast), before + 1)
        approve_hash = "0x" + keccak256(bytes.fromhex(SendingNodes.broadcast[-1][1][2:])).hex()
        self.assertEqual(problem["code"], "float.swap_after_approval")
        self.assertIn(approve_hash, problem["detail"])
        self.assertIn("stays on chain", problem["detail"])
        self.assertIn("insufficient allowance", problem["detail"])
        self.assertEqual(get_json("/api/float/swaps", token=self.token), [])


if __name__ == "__main__":
    unittest.main()
