// A bank transaction is sent once: identical sales arriving together, at one server or at two
// sharing the database, and a terminal's repeat of an approved sale reach the bank once, and one
// set of consumptions is stored; the repeats get the first one's answer or its hold.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "payments/unknown/money_services.hpp"
#include "support/own_proxy.hpp"

namespace zelvantas::payments {
namespace {

using LibraryZelvantas::TServiceZelvantas_Proxy;
using LibraryZelvantas::Z_Gas_TProducto;

class SentOnce : public MoneyServicesTest {
protected:
    // A sale of 75 with the sequence `trama`: "<accepted> <code> <authorisation> <message>".
    using Sale =
        std::function<std::string(TServiceZelvantas_Proxy&, const std::string& no_control, std::int32_t trama)>;

    template <class Answer>
    static std::string answer_text(const Answer& answer) {
        return std::string(answer->Auth->Accepted ? "A " : "- ") + std::to_string(answer->Auth->Codigo) + " " +
               answer->AuthCode + " " + answer->Auth->Mensaje;
    }
    Sale bancaria4() const {
        return [this](TServiceZelvantas_Proxy& proxy, const std::string& no_control, std::int32_t trama) {
            auto p = bank("VENTA", no_control, "", 75);
            p.TramaID = trama;
            Z_Gas_TProducto fuel;
            fuel.ProductoID = fixture::kMagna;
            fuel.Cantidad = 3;
            fuel.Precio = 20;
            Z_Gas_TProducto oil;
            oil.ProductoID = 500;
            oil.Cantidad = 1;
            oil.Precio = 15;
            p.Productos->push_back(std::move(fuel));
            p.Productos->push_back(std::move(oil));
            return answer_text(proxy.Bancaria4(p));
        };
    }
    template <class Params>
    Sale library_sale() const {
        return [this](TServiceZelvantas_Proxy& proxy, const std::string& no_control, std::int32_t trama) {
            auto p = library_request<Params>("VENTA", no_control, "", 75);
            p.TramaID = trama;
            p.Consumo_ProductoID = fixture::kMagna;
            p.Consumo_Cantidad = 3;
            p.Consumo_Precio = 25;
            if constexpr (std::is_same_v<Params, Z_TBancariaParametros2>) return answer_text(proxy.Bancaria3(p));
            else return answer_text(proxy.Bancaria2(p));
        };
    }
    std::string consumptions_of(std::int32_t trama) const {
        return text("SELECT COUNT(*) AS \"V\" FROM Consumo WHERE Serie = 'BANCA' AND SecuenciaVenta = " +
                    std::to_string(trama));
    }
};

TEST_P(SentOnce, IdenticalSalesAndARepeatOfAnApprovedOneReachTheBankOnce) {
    testing::ServerOptions second_options = options();
    second_options.database = server().database();
    testing::RunningServer second(GetParam(), second_options);
    const std::string station = "Banorte_" + std::to_string(kEstacion) + ".txt";
    text_file::write_atomically(second.home().file(station), text_file::read_all(server().home().file(station)));
    // The bank approves a little after the request, well inside the time limit, so that the
    // identical sales arrive while the first one is out.
    bridge_.set_default_transaction(
        {.status = 200, .body = BankBridgeStandIn::approved_answer("777001"), .delay = std::chrono::milliseconds(200)});
    const std::string approved = "A 0 777001 ";  // the message differs by operation
    const std::string in_progress = "LA TRANSACCION ESTA EN PROCESO CON EL BANCO, INTENTE DE NUEVO";

    struct Operation {
        const char* name;
        Sale sale;
        const char* consumptions;  // one set of the sale's consumptions
    };
    const std::vector<Operation> operations = {
        {"Bancaria4", bancaria4(), "2"},
        {"Bancaria2", library_sale<Z_TBancariaParametros>(), "1"},
        {"Bancaria3", library_sale<Z_TBancariaParametros2>(), "1"},
    };
    enum class Arrival { together_at_one_server, together_at_two_servers, repeated_after_approval };
    std::int32_t trama = 900;
    for (const Operation& operation : operations) {
        for (const Arrival arrival : {Arrival::together_at_one_server, Arrival::together_at_two_servers,
                                      Arrival::repeated_after_approval}) {
            SCOPED_TRACE(std::string(operation.name) + " case " + std::to_string(static_cast<int>(arrival)));
            ++trama;
            const std::size_t before = bridge_.transactions().size();
            // Half of the repeats carry the first one's control number, half one of their own.
            const auto no_control = [&](int i) {
                return "K" + std::to_string(trama) + (i % 2 == 0 ? "" : "-" + std::to_string(i));
            };
            std::vector<std::string> answers;
            if (arrival == Arrival::repeated_after_approval) {
                for (int i = 0; i < 3; ++i) answers.push_back(operation.sale(proxy(), no_control(i), trama));
                for (const std::string& answer : answers) EXPECT_TRUE(answer.starts_with(approved)) << answer;
            } else {
                constexpr int kSales = 8;
                answers.resize(kSales);
                const bool two = arrival == Arrival::together_at_two_servers;
                testing::all_at_once(server().port(), kSales, [&](TServiceZelvantas_Proxy& own, int i) {
                    testing::OwnProxy at_second(second.port());
                    answers[i] = operation.sale(two && i % 2 == 1 ? at_second.proxy : own, no_control(i), trama);
                });
                int approvals = 0;
                for (const std::string& answer : answers) {
                    if (answer.starts_with(approved)) ++approvals;
                    // At another server the repeat finds the first one still out: told to try
                    // again, never sent.
                    else if (!two || answer.find(in_progress) == std::string::npos) ADD_FAILURE() << answer;
                }
                EXPECT_GE(approvals, 1);
            }
            EXPECT_EQ(bridge_.transactions().size(), before + 1);
            EXPECT_EQ(consumptions_of(trama), operation.consumptions);
            EXPECT_EQ(text("SELECT COUNT(*) AS \"V\" FROM Bancaria WHERE TramaID = " + std::to_string(trama) +
                           " AND PaywResult = 'A'"),
                      "1");
        }
    }

    // A decline: a repeat under its control number gets it again; the sale tried under another
    // control number is a new attempt and goes to the bank.
    bridge_.set_default_transaction({.status = 200, .body = "PAYW_RESULT=D&PAYW_CODE=05&TEXT=DECLINADA"});
    const Sale sale = bancaria4();
    const std::size_t before = bridge_.transactions().size();
    for (const char* no_control : {"KD1", "KD1", "KD2"}) EXPECT_EQ(sale(proxy(), no_control, 990), "- 0  DECLINADA");
    EXPECT_EQ(bridge_.transactions().size(), before + 2);
}

INSTANTIATE_TEST_SUITE_P(Drivers, SentOnce, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::payments
