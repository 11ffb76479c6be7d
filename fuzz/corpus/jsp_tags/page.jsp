<%@ page errorPage='error.jsp' %><%@ include file='h.jsp' %>
<jsp:forward page='next.jsp'/>
<jsp:plugin type='applet' archive='x.jar' iepluginurl='ie.cab' nspluginurl='ns.htm'/>
